// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cardwright/device/partition_records.h"
#include "cardwright/engine/sector_stream.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright {

// Sector numbers from here on cannot be given in CHS form (1024 cylinders of 255 heads of 63 sectors).
inline constexpr uint32_t kChsLimit = 16'450'560;

void EncodeChs(uint32_t sector, uint32_t heads, uint32_t sectorsPerTrack, uint8_t chs[3]);
uint8_t PartitionType(FileSystemKind kind, uint32_t volumeEnd, uint32_t partitionSectors);

// The partition table of a card whose volume ends at sector n.
MasterBootRecord BuildMasterBootRecord(const VolumeLayout& layout, uint32_t n);

// The card's first partition entry, when sector 0 reads, carries the boot signature and the entry has
// a start and a size; nullopt otherwise, with the card's status of a failed read in `readStatus`.
std::optional<PartitionEntry> ReadFirstPartitionEntry(SectorDevice& card, int* readStatus = nullptr);

// Writes the partition table and the zero chunks before the partition, or, in a verify pass, compares
// the card's first entry with it and writes nothing (0 same, 1 different).
[[nodiscard]] int WritePartitionTable(SectorStream& stream, const VolumeLayout& layout, uint32_t n);

}  // namespace cardwright
