// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/fat32_housekeeping.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cardwright/engine/fat_records.h"
#include "cardwright/engine/partition_table.h"

namespace cardwright {
namespace {

constexpr uint64_t kLastSector = 0xFFFFFFFF;
constexpr uint8_t kFat32Type[8] = {'F', 'A', 'T', '3', '2', ' ', ' ', ' '};
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;
constexpr uint32_t kFatEntryZeroHigh = 0x0FFFFF00;  // entry 0 holds the media byte under these bits
constexpr std::size_t kFatEntryBytes = 4;

// The boot sector has the shape the format gives a FAT32 volume: 512-byte sectors, a reserved area
// that holds the FSInfo sector and the whole backup boot region, and two non-empty FATs inside the
// partition. The reset writes at positions taken from these fields, so a card whose fields say
// anything else (another program's volume, a damaged one) is left as it is.
bool ShapedAsFormatted(const Fat32BootSector& boot, uint32_t partitionSectors) {
  const BiosParameterBlock& bpb = boot.bpb;
  if (!std::equal(std::begin(boot.fsType), std::end(boot.fsType), kFat32Type)) return false;
  if (bpb.bytesPerSector.Get() != kSectorBytes || bpb.fatCount != kFatCount) return false;
  if (boot.fsInfoSector.Get() != kFsInfoSectorNumber || boot.backupBootSector.Get() != kBackupBootSectorNumber) {
    return false;
  }
  const uint64_t reserved = bpb.reservedSectors.Get();
  const uint64_t fatSectors = boot.fatSectors32.Get();
  return reserved >= kFat32MinReservedSectors && fatSectors != 0 &&
         reserved + kFatCount * fatSectors <= partitionSectors;
}

int ResetFsInfo(SectorDevice& card, uint64_t sector) {
  if (sector > kLastSector) return 0;
  FsInfoSector info;
  auto* bytes = reinterpret_cast<uint8_t*>(&info);
  if (const int status = card.ReadSectors(bytes, 1, static_cast<uint32_t>(sector)); status != 0) return status;
  // Only a sector that is an FSInfo sector is touched.
  if (info.leadSignature.Get() != kFsInfoLeadSignature || info.structSignature.Get() != kFsInfoStructSignature) return 0;
  if (info.freeCount.Get() == kFsInfoUnknown && info.nextFree.Get() == kFsInfoUnknown) return 0;
  info.freeCount.Set(kFsInfoUnknown);
  info.nextFree.Set(kFsInfoUnknown);
  return card.WriteSectors(bytes, 1, static_cast<uint32_t>(sector));
}

uint32_t FatEntry(const uint8_t* sector, std::size_t index) {
  Le32 entry;
  std::memcpy(entry.bytes, sector + index * kFatEntryBytes, kFatEntryBytes);
  return entry.Get();
}

int ResetFatEntryOne(SectorDevice& card, uint64_t sector, uint8_t media) {
  if (sector > kLastSector) return 0;
  uint8_t bytes[kSectorBytes];
  if (const int status = card.ReadSectors(bytes, 1, static_cast<uint32_t>(sector)); status != 0) return status;
  // Only the first sector of a FAT, whose entry 0 carries the media byte, is touched.
  if ((FatEntry(bytes, 0) & kFat32EntryMask) != (kFatEntryZeroHigh | media)) return 0;
  if (FatEntry(bytes, 1) == kFat32EndOfChain) return 0;
  PutLe32(bytes + kFatEntryBytes, kFat32EndOfChain);
  return card.WriteSectors(bytes, 1, static_cast<uint32_t>(sector));
}

}  // namespace

int ResetFat32Housekeeping(SectorDevice& card) {
  int status = 0;
  const std::optional<PartitionEntry> entry = ReadFirstPartitionEntry(card, &status);
  if (!entry) return status;
  const uint32_t start = entry->firstLba.Get();

  Fat32BootSector boot;
  if (const int read = card.ReadSectors(reinterpret_cast<uint8_t*>(&boot), 1, start); read != 0) return read;
  if (!ShapedAsFormatted(boot, entry->sectorCount.Get())) return 0;

  const uint64_t reserved = boot.bpb.reservedSectors.Get();
  const uint64_t fatSectors = boot.fatSectors32.Get();
  // Each step runs even after another failed, so as much as can be is made right; the first failure is told.
  const int steps[] = {
      ResetFsInfo(card, uint64_t{start} + kFsInfoSectorNumber),
      ResetFsInfo(card, uint64_t{start} + kBackupBootSectorNumber + kFsInfoSectorNumber),
      ResetFatEntryOne(card, start + reserved, boot.bpb.media),
      ResetFatEntryOne(card, start + reserved + fatSectors, boot.bpb.media),
  };
  for (const int step : steps) {
    if (step != 0) return step;
  }
  return 0;
}

}  // namespace cardwright
