// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardwright/device/little_endian.h"

namespace cardwright {

// Sector 0 of a card: the partition table the format writes and the capacity display reads.
struct PartitionEntry {
  uint8_t bootIndicator;
  uint8_t startChs[3];
  uint8_t type;
  uint8_t endChs[3];
  Le32 firstLba;
  Le32 sectorCount;
};
static_assert(sizeof(PartitionEntry) == 16);

struct MasterBootRecord {
  uint8_t bootCode[446];
  PartitionEntry entries[4];
  uint8_t signature[2];
};
static_assert(sizeof(MasterBootRecord) == 512);
static_assert(offsetof(MasterBootRecord, entries) == 446 && offsetof(MasterBootRecord, signature) == 510);

}  // namespace cardwright
