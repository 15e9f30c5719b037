// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/capacity_stamp.h"

namespace cardwright {

// One sector of a stamp read back, and what it held.
struct SectorReading {
  uint32_t sector = 0;
  StampReading reading;
};

enum class CapacityVerdictKind {
  Genuine,     // every sector read back its own stamp
  Fake,        // sectors read back another address's stamp, or lost what was written to them
  Unreadable,  // nothing was lost or moved, but the card failed reads or writes
};

struct CapacityVerdict {
  CapacityVerdictKind kind = CapacityVerdictKind::Genuine;
  uint32_t cardSectors = 0;
  // Sectors from the card's start that kept what was written: the card's size when genuine, exactly
  // the wrap modulus when addresses wrap, else the end of the last sector below the first loss that
  // held a stamp, at most the grid spacing short of the real size.
  uint32_t usableSectors = 0;
  // The distance at which addresses wrap onto each other; 0 when no stamp came back elsewhere.
  uint32_t moduloSectors = 0;
  // The lowest sector that lost its stamp or failed its read; cardSectors when none did.
  uint32_t firstBadSector = 0;
  std::array<uint32_t, kStampClassCount> sectorsByClass{};
  // Runs of sectors that failed their reads (or the writes before them), lowest first.
  std::vector<SectorRange> unreadable;

  uint32_t Count(StampClass read) const { return sectorsByClass[static_cast<int>(read)]; }
};

// The verdict over every sector read back from a card of `cardSectors`. Pure.
CapacityVerdict JudgeCapacity(uint32_t cardSectors, std::span<const SectorReading> readings);

}  // namespace cardwright
