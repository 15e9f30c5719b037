// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_plan.h"

#include <algorithm>

#include "cardwright/format/keyed_hash.h"

namespace cardwright {
namespace {

// Fisher-Yates with the plan's own generator.
void Shuffle(std::vector<uint32_t>& values, SplitMix64& random) {
  // Position i - 1 swaps with a draw assumed to lie in [0, i), so with three values the draws are
  // Below(3), then Below(2). Empty and single-value lists draw nothing.
  for (std::size_t i = values.size(); i > 1; --i) {
    std::swap(values[i - 1], values[random.Below(i)]);
  }
}

void SortUnique(std::vector<uint32_t>& values) {
  std::sort(values.begin(), values.end());
  // std::unique drops only adjacent repeats, hence the sort first.
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// A stamp start in [first, first + span - kStampSectors], on a stamp boundary of the card where the
// range allows.
uint32_t RandomStampIn(uint32_t first, uint32_t span, SplitMix64& random) {
  // A span under kStampSectors would wrap here. A span of 65536 gives 65521 positions, 0 to 65520.
  const uint32_t positions = span - kStampSectors + 1;
  const uint32_t at = static_cast<uint32_t>(random.Below(positions));
  const uint32_t aligned = (first + at) / kStampSectors * kStampSectors;
  // Rounding down can fall below an unaligned `first`: with first 100 and at 5, 105 rounds to 96,
  // so 105 is returned unaligned.
  return aligned >= first ? aligned : first + at;
}

bool Inside(const SectorRange& region, uint32_t stamp) {
  return region.Holds(stamp) && region.Holds(stamp + kStampSectors - 1);
}

bool Overlaps(const SectorRange& region, uint32_t stamp) {
  // Widened so that a stamp ending at the top of the 32-bit range does not wrap to 0.
  return stamp < region.End() && region.first < uint64_t{stamp} + kStampSectors;
}

}  // namespace

CapacityPlan PlanCapacityCheck(uint32_t cardSectors, uint32_t flushSectors, uint64_t seed) {
  SplitMix64 random(seed);
  CapacityPlan plan;
  const uint32_t flush = std::clamp(flushSectors, kStampSectors, cardSectors);
  plan.topRegion = {cardSectors - flush, flush};
  plan.firstRegion = {0, flush};

  const uint32_t lastStamp = cardSectors - kStampSectors;
  std::vector<uint32_t> probes;
  const uint32_t offset = RandomStampIn(0, std::min(kGridSpacingSectors, cardSectors), random);
  // A 64-bit point can step past lastStamp on a card near 2^32 sectors; a 32-bit one would wrap
  // and keep looping.
  for (uint64_t point = offset; point <= lastStamp; point += kGridSpacingSectors) {
    probes.push_back(static_cast<uint32_t>(point));
  }
  for (uint32_t i = 0; i < kRandomProbes; ++i) probes.push_back(RandomStampIn(0, cardSectors, random));
  SortUnique(probes);

  for (const uint32_t stamp : probes) {
    // A stamp straddling a region's edge is not inside it, so it is still written on its own.
    if (!Inside(plan.topRegion, stamp) && !Inside(plan.firstRegion, stamp)) plan.stampWrites.push_back(stamp);
  }
  Shuffle(plan.stampWrites, random);

  plan.stampReads = probes;
  for (uint32_t i = 0; i < kRegionSamples; ++i) {
    plan.stampReads.push_back(RandomStampIn(plan.firstRegion.first, plan.firstRegion.count, random));
    plan.stampReads.push_back(RandomStampIn(plan.topRegion.first, plan.topRegion.count, random));
  }
  // May overlap a neighbour when the card size is no multiple of 16; SortUnique removes only equal
  // starts.
  plan.stampReads.push_back(lastStamp);
  SortUnique(plan.stampReads);
  Shuffle(plan.stampReads, random);
  return plan;
}

std::vector<uint32_t> StampsInTopRegion(const CapacityPlan& plan) {
  std::vector<uint32_t> stamps;
  for (const uint32_t stamp : plan.stampReads) {
    // On a card smaller than two flush regions they overlap, and even a partial overlap leaves the
    // stamp out.
    if (Inside(plan.topRegion, stamp) && !Overlaps(plan.firstRegion, stamp)) stamps.push_back(stamp);
  }
  std::sort(stamps.begin(), stamps.end());
  return stamps;
}

}  // namespace cardwright
