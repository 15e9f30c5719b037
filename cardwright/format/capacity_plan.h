// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace cardwright {

// One stamp is 4 KiB: eight sectors written and read together.
inline constexpr uint32_t kStampSectors = 8;
// The grid spacing and the default size of each flush region: 64 MiB.
inline constexpr uint32_t kGridSpacingSectors = 131072;
inline constexpr uint32_t kRandomProbes = 64;
// Stamps read back from each flush region, besides the card's last stamp.
inline constexpr uint32_t kRegionSamples = 16;

struct SectorRange {
  uint32_t first = 0;
  uint32_t count = 0;
  bool Holds(uint32_t sector) const { return sector - first < count; }
  bool operator==(const SectorRange&) const = default;
};

// Where a capacity check writes and reads, in the order it does so.
struct CapacityPlan {
  // First sectors of the stamps written one by one: a grid spaced kGridSpacingSectors from one
  // random offset, and random probes; those the flush regions cover are left to them.
  std::vector<uint32_t> stampWrites;
  // Written sequentially after the stamps: it pushes out a cache that keeps only the writes the
  // card drops, since on a fake the top of the card is where writes are dropped.
  SectorRange topRegion;
  // Written sequentially last: it pushes out a cache of all writes, and rewrites the flash that any
  // wrapped address above lands on.
  SectorRange firstRegion;
  // First sectors of the stamps read back: every grid point and probe, samples of both regions and
  // the card's last stamp.
  std::vector<uint32_t> stampReads;
};

// The plan for a card of `cardSectors` (at least kStampSectors) with flush regions of
// `flushSectors` each (clamped to the card), from the random `seed`. Pure: the same arguments give
// the same plan.
CapacityPlan PlanCapacityCheck(uint32_t cardSectors, uint32_t flushSectors, uint64_t seed);

}  // namespace cardwright
