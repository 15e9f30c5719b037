// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace cardwright {

// One stamp is 8 KiB: sixteen sectors written in one write and read together. A write of more than
// 4 KiB passes by a cache that keeps only small writes, so such a cache cannot keep stamps alive.
inline constexpr uint32_t kStampSectors = 16;
// The grid spacing and the default size of each flush region: 32 MiB. A flush region as large as
// the spacing holds the landing place of a grid stamp for any wrap distance.
inline constexpr uint32_t kGridSpacingSectors = 65536;
inline constexpr uint32_t kDefaultFlushSectors = kGridSpacingSectors;
inline constexpr uint32_t kRandomProbes = 64;
// Stamps read back from each flush region, besides the card's last stamp.
inline constexpr uint32_t kRegionSamples = 16;

struct SectorRange {
  uint32_t first = 0;
  uint32_t count = 0;
  bool Holds(uint32_t sector) const { return sector - first < count; }
  uint64_t End() const { return uint64_t{first} + count; }
  bool operator==(const SectorRange&) const = default;
};

// Where a capacity check writes and reads.
struct CapacityPlan {
  // First sectors of the stamps written one by one, in this order: a grid spaced
  // kGridSpacingSectors from one random offset, and random probes; those a flush region covers are
  // left to it.
  std::vector<uint32_t> stampWrites;
  // Written sequentially after the stamps. It pushes out a cache that keeps only the writes the card
  // drops, since on a fake the top of the card is where writes are dropped.
  SectorRange topRegion;
  // Written sequentially after the stamps. It pushes out a cache of all writes, and rewrites the
  // flash that any wrapped address above lands on, so a grid stamp there comes back as an alias.
  SectorRange firstRegion;
  // First sectors of the stamps read back: every grid point and probe, samples of both regions and
  // the card's last stamp.
  std::vector<uint32_t> stampReads;
};

// The plan for a card of `cardSectors` (at least kStampSectors) with flush regions of
// `flushSectors` each (clamped to the card), from the random `seed`. Pure: the same arguments give
// the same plan.
CapacityPlan PlanCapacityCheck(uint32_t cardSectors, uint32_t flushSectors, uint64_t seed);

// The stamps read back that lie wholly inside the top region and outside the first one, ascending:
// what a check that keeps the card's data writes as stamps there, since it writes the region itself
// with what it holds.
std::vector<uint32_t> StampsInTopRegion(const CapacityPlan& plan);

}  // namespace cardwright
