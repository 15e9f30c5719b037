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

void ResetFsInfo(SectorDevice& card, uint64_t sector) {
  if (sector > kLastSector) return;
  FsInfoSector info;
  auto* bytes = reinterpret_cast<uint8_t*>(&info);
  if (card.ReadSectors(bytes, 1, static_cast<uint32_t>(sector)) != 0) return;
  // Only a sector that is an FSInfo sector is touched.
  if (info.leadSignature.Get() != kFsInfoLeadSignature || info.structSignature.Get() != kFsInfoStructSignature) return;
  if (info.freeCount.Get() == kFsInfoUnknown && info.nextFree.Get() == kFsInfoUnknown) return;
  info.freeCount.Set(kFsInfoUnknown);
  info.nextFree.Set(kFsInfoUnknown);
  card.WriteSectors(bytes, 1, static_cast<uint32_t>(sector));
}

void ResetFatEntryOne(SectorDevice& card, uint64_t sector) {
  if (sector > kLastSector) return;
  uint8_t bytes[kSectorBytes];
  if (card.ReadSectors(bytes, 1, static_cast<uint32_t>(sector)) != 0) return;
  Le32 entry;
  std::memcpy(entry.bytes, bytes + 4, 4);
  if (entry.Get() == kFat32EndOfChain) return;
  PutLe32(bytes + 4, kFat32EndOfChain);
  card.WriteSectors(bytes, 1, static_cast<uint32_t>(sector));
}

}  // namespace

void ResetFat32Housekeeping(SectorDevice& card) {
  const std::optional<PartitionEntry> entry = ReadFirstPartitionEntry(card);
  if (!entry) return;
  const uint32_t start = entry->firstLba.Get();

  Fat32BootSector boot;
  if (card.ReadSectors(reinterpret_cast<uint8_t*>(&boot), 1, start) != 0) return;
  if (!std::equal(std::begin(boot.fsType), std::end(boot.fsType), kFat32Type)) return;
  if (boot.fsInfoSector.Get() != kFsInfoSectorNumber || boot.backupBootSector.Get() != kBackupBootSectorNumber) return;

  const uint64_t reserved = boot.bpb.reservedSectors.Get();
  const uint64_t fatSectors = boot.fatSectors32.Get();
  ResetFsInfo(card, uint64_t{start} + kFsInfoSectorNumber);
  ResetFsInfo(card, uint64_t{start} + kBackupBootSectorNumber + kFsInfoSectorNumber);
  ResetFatEntryOne(card, start + reserved);
  ResetFatEntryOne(card, start + reserved + fatSectors);
}

}  // namespace cardwright
