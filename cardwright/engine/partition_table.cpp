// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/partition_table.h"

#include <algorithm>
#include <cstring>

namespace cardwright {
namespace {

constexpr uint8_t kTypeExFat = 0x07;
constexpr uint8_t kTypeFat32Chs = 0x0B;
constexpr uint8_t kTypeFat32Lba = 0x0C;
constexpr uint8_t kTypeFat16Small = 0x01;
constexpr uint8_t kTypeFat16Medium = 0x04;
constexpr uint8_t kTypeFat16Large = 0x06;

constexpr uint32_t kSmallPartitionLimit = 32'680;
constexpr uint32_t kMediumPartitionLimit = 65'536;

bool SameEntry(const PartitionEntry& a, const PartitionEntry& b) {
  return a.bootIndicator == b.bootIndicator && std::equal(a.startChs, a.startChs + 3, b.startChs) &&
         a.type == b.type && std::equal(a.endChs, a.endChs + 3, b.endChs) &&
         a.firstLba.Get() == b.firstLba.Get() && a.sectorCount.Get() == b.sectorCount.Get();
}

int VerifyPartitionTable(SectorDevice& card, const MasterBootRecord& built) {
  MasterBootRecord onCard;
  if (const int status = card.ReadSectors(reinterpret_cast<uint8_t*>(&onCard), 1, 0); status != 0) return status;
  if (!SameEntry(onCard.entries[0], built.entries[0])) return 1;
  const auto* others = reinterpret_cast<const uint8_t*>(&onCard.entries[1]);
  const bool othersEmpty = std::all_of(others, others + 3 * sizeof(PartitionEntry), [](uint8_t b) { return b == 0; });
  return othersEmpty ? 0 : 1;
}

}  // namespace

void EncodeChs(uint32_t sector, uint32_t heads, uint32_t sectorsPerTrack, uint8_t chs[3]) {
  if (sector >= kChsLimit) {
    chs[0] = 0xFE, chs[1] = 0xFF, chs[2] = 0xFF;
    return;
  }
  const uint32_t perCylinder = heads * sectorsPerTrack;
  const uint32_t cylinder = sector / perCylinder;
  const uint32_t rest = sector % perCylinder;
  const uint32_t head = rest / sectorsPerTrack;
  const uint32_t sectorInTrack = rest % sectorsPerTrack + 1;
  chs[0] = static_cast<uint8_t>(head);
  // bits 8 and 9 of the cylinder ride in the top two bits of the sector byte
  chs[1] = static_cast<uint8_t>((((cylinder / 256) * 64) % 256) | (sectorInTrack % 64));
  chs[2] = static_cast<uint8_t>(cylinder % 256);
}

uint8_t PartitionType(FileSystemKind kind, uint32_t volumeEnd, uint32_t partitionSectors) {
  switch (kind) {
    case FileSystemKind::ExFat:
      return kTypeExFat;
    case FileSystemKind::Fat32:
      return volumeEnd <= kChsLimit ? kTypeFat32Chs : kTypeFat32Lba;
    default:
      if (partitionSectors < kSmallPartitionLimit) return kTypeFat16Small;
      return partitionSectors < kMediumPartitionLimit ? kTypeFat16Medium : kTypeFat16Large;
  }
}

MasterBootRecord BuildMasterBootRecord(const VolumeLayout& layout, uint32_t n) {
  MasterBootRecord mbr{};
  PartitionEntry& entry = mbr.entries[0];
  const uint32_t partitionSectors = n - layout.partitionStart;
  EncodeChs(layout.partitionStart, layout.heads, layout.sectorsPerTrack, entry.startChs);
  EncodeChs(n - 1, layout.heads, layout.sectorsPerTrack, entry.endChs);
  entry.type = PartitionType(layout.fsKind, n, partitionSectors);
  entry.firstLba.Set(layout.partitionStart);
  entry.sectorCount.Set(partitionSectors);
  std::memcpy(mbr.signature, kBootSignature, 2);
  return mbr;
}

std::optional<PartitionEntry> ReadFirstPartitionEntry(SectorDevice& card, int* readStatus) {
  MasterBootRecord mbr;
  const int status = card.ReadSectors(reinterpret_cast<uint8_t*>(&mbr), 1, 0);
  if (readStatus != nullptr) *readStatus = status;
  if (status != 0) return std::nullopt;
  const PartitionEntry& entry = mbr.entries[0];
  if (!std::equal(mbr.signature, mbr.signature + 2, kBootSignature) || entry.firstLba.Get() == 0 ||
      entry.sectorCount.Get() == 0) {
    return std::nullopt;
  }
  return entry;
}

int WritePartitionTable(SectorStream& stream, const VolumeLayout& layout, uint32_t n) {
  const MasterBootRecord mbr = BuildMasterBootRecord(layout, n);
  if (layout.verifyOnly != 0) return VerifyPartitionTable(stream.Card(), mbr);

  std::memcpy(stream.SectorBytes(0), &mbr, sizeof mbr);
  // A partition inside the first chunk shares it with the table; its boot-sector writer writes both.
  if (layout.bootChunk == 0) return 0;
  return stream.AdvanceTo(0, layout.bootChunk);
}

}  // namespace cardwright
