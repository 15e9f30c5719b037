// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cardwright/device/device_state.h"
#include "cardwright/device/sector_device.h"

namespace cardwright {

// A card's capacity as the capacity display sees it.
struct CardCapacity {
  uint32_t sectors = 0;
  uint16_t sectorBytes = kSectorBytes;
  uint64_t Bytes() const { return uint64_t{sectors} * sectorBytes; }
};

// Answers of PrepareSizeQuery.
inline constexpr int kSizeQueryNoLibrary = -1;
inline constexpr int kSizeQueryReady = 0;
inline constexpr int kSizeQueryWriteProtected = 1;

// Makes sure the Primary variant is loaded and fresh before the capacity is read: when the drive's
// volume does not open, the Primary library is loaded afresh by way of the Alternate one. Then asks
// the card whether it is write-protected. kSizeQueryNoLibrary when no library is loaded.
[[nodiscard]] int PrepareSizeQuery(DeviceState& state, const std::string& rootPath);

// Opens the current card context for the drive and reads its capacity; with the Alternate variant
// loaded the first partition's size stands for the card when the partition table is sound. The
// variant is back to what it was on every way out, unless a switch failed.
[[nodiscard]] bool QueryCardCapacity(DeviceState& state, const std::string& rootPath, CardCapacity& capacity);

// The sector count sector 0 gives the card: the first partition entry's size when the sector carries
// the boot signature, the entry is neither empty (all zero) nor erased (all ones), ends at or below
// 2^32, no other entry with a size overlaps it, and no two of the other entries overlap each other;
// else `userSectors`.
uint32_t CapacityFromPartitionTable(const std::array<uint8_t, kSectorBytes>& sector0, uint32_t userSectors);

}  // namespace cardwright
