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
  Unreadable,  // the card failed writes, or failed reads where nothing was lost or moved
};

struct CapacityVerdict {
  CapacityVerdictKind kind = CapacityVerdictKind::Genuine;
  uint32_t cardSectors = 0;
  // Sectors from the card's start that read and write back right: the card's size when genuine,
  // exactly the wrap modulus when addresses wrap, else the end of the last sector below the first
  // bad one that held a stamp, at most the grid spacing short of the real size.
  uint32_t usableSectors = 0;
  // usableSectors is the size itself (a genuine card, or the wrap modulus), not a lower bound.
  bool usableExact = false;
  // The distance at which addresses wrap onto each other; 0 when no stamp came back elsewhere.
  uint32_t moduloSectors = 0;
  // The lowest sector that lost its stamp, failed its read or its write; cardSectors when none did.
  uint32_t firstBadSector = 0;
  std::array<uint32_t, kStampClassCount> sectorsByClass{};
  // Runs of sectors whose reads failed, lowest first.
  std::vector<SectorRange> unreadable;
  // The writes the card failed twice, lowest first.
  std::vector<SectorRange> failedWrites;
  // The size of each flush region: a cache in the card at least as large could still hide loss.
  uint32_t flushSectors = 0;

  uint32_t Count(StampClass read) const { return sectorsByClass[static_cast<int>(read)]; }
};

// The verdict over every sector read back from a card of `cardSectors`, and the writes the card
// failed twice (whose sectors read back as WriteError). A check with failed writes is never called
// fake: what a failed write left proves nothing about the card's size. Pure.
CapacityVerdict JudgeCapacity(uint32_t cardSectors, std::span<const SectorReading> readings,
                              std::span<const SectorRange> failedWrites = {});

// Adjoining and overlapping ranges joined, lowest first.
std::vector<SectorRange> JoinRanges(std::vector<SectorRange> ranges);

}  // namespace cardwright
