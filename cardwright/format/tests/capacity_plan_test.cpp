// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace cardwright {
namespace {

constexpr uint32_t k64GbCard = 125'000'000;  // 64,000,000,000 bytes

TEST(CapacityPlan, A64GbCardStaysWithinItsBudget) {
  for (const uint64_t seed : {1ULL, 2ULL, 0xDEADBEEFULL}) {
    const CapacityPlan plan = PlanCapacityCheck(k64GbCard, kGridSpacingSectors, seed);
    EXPECT_LE(plan.stampWrites.size(), 2000u);
    EXPECT_GE(plan.stampWrites.size(), 1900u);
    EXPECT_EQ(uint64_t{plan.topRegion.count} + plan.firstRegion.count, 2ULL * kGridSpacingSectors);
    EXPECT_EQ(plan.topRegion.first + plan.topRegion.count, k64GbCard);
    EXPECT_EQ(plan.firstRegion.first, 0u);
    EXPECT_LE(plan.stampReads.size(), 2020u);
  }
}

// The grid is what guarantees a hit: from one offset, a point in every span of the spacing, up to
// the card's end. Every written stamp is read back, and every read stays on the card.
TEST(CapacityPlan, GridCoversEverySpanAndEveryWriteIsReadBack) {
  for (const uint32_t card : {k64GbCard, 3u * kGridSpacingSectors + 77u, 300'000u, 9'999u, kStampSectors}) {
    const CapacityPlan plan = PlanCapacityCheck(card, kGridSpacingSectors, card);
    const std::set<uint32_t> reads(plan.stampReads.begin(), plan.stampReads.end());
    EXPECT_EQ(reads.size(), plan.stampReads.size()) << card;
    for (const uint32_t stamp : plan.stampWrites) {
      EXPECT_TRUE(reads.count(stamp)) << card << " " << stamp;
      EXPECT_FALSE(plan.firstRegion.Holds(stamp) && plan.firstRegion.Holds(stamp + kStampSectors - 1));
      EXPECT_FALSE(plan.topRegion.Holds(stamp) && plan.topRegion.Holds(stamp + kStampSectors - 1));
    }
    for (const uint32_t stamp : plan.stampReads) EXPECT_LE(uint64_t{stamp} + kStampSectors, card) << card;
    EXPECT_TRUE(reads.count(card - kStampSectors)) << card;
    // Every span [x, x + spacing) that fits below the last stamp holds a point read back.
    std::vector<uint32_t> sorted(reads.begin(), reads.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i] - sorted[i - 1], kGridSpacingSectors) << card;
    EXPECT_LT(sorted.front(), kGridSpacingSectors);
  }
}

TEST(CapacityPlan, SameSeedSamePlanOtherSeedOtherOrder) {
  const CapacityPlan a = PlanCapacityCheck(k64GbCard, kGridSpacingSectors, 7);
  const CapacityPlan b = PlanCapacityCheck(k64GbCard, kGridSpacingSectors, 7);
  const CapacityPlan c = PlanCapacityCheck(k64GbCard, kGridSpacingSectors, 8);
  EXPECT_EQ(a.stampWrites, b.stampWrites);
  EXPECT_EQ(a.stampReads, b.stampReads);
  EXPECT_NE(a.stampWrites, c.stampWrites);
  // Written in random order, not along the card.
  EXPECT_FALSE(std::is_sorted(a.stampWrites.begin(), a.stampWrites.end()));
}

TEST(CapacityPlan, FlushRegionsFollowTheRequestedSizeWithinTheCard) {
  const CapacityPlan larger = PlanCapacityCheck(k64GbCard, 4 * kGridSpacingSectors, 3);
  EXPECT_EQ(larger.topRegion, (SectorRange{k64GbCard - 4 * kGridSpacingSectors, 4 * kGridSpacingSectors}));
  EXPECT_EQ(larger.firstRegion, (SectorRange{0, 4 * kGridSpacingSectors}));
  const CapacityPlan small = PlanCapacityCheck(50'000, kGridSpacingSectors, 3);
  EXPECT_EQ(small.topRegion, (SectorRange{0, 50'000}));
  EXPECT_EQ(small.firstRegion, (SectorRange{0, 50'000}));
  EXPECT_TRUE(small.stampWrites.empty());
  EXPECT_TRUE(StampsInTopRegion(small).empty());
}

// What a check that keeps the card's data stamps in the top region: every stamp read back there,
// none the first region covers.
TEST(CapacityPlan, TheTopRegionsStampsAreTheOnesReadBackThere) {
  for (const uint32_t card : {k64GbCard, 100'000u}) {
    const CapacityPlan plan = PlanCapacityCheck(card, kGridSpacingSectors, 11);
    const std::vector<uint32_t> top = StampsInTopRegion(plan);
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end()));
    std::size_t inside = 0;
    for (const uint32_t stamp : plan.stampReads) {
      const bool inTop = plan.topRegion.Holds(stamp) && plan.topRegion.Holds(stamp + kStampSectors - 1);
      const bool touchesFirst = stamp < plan.firstRegion.End();
      if (inTop && !touchesFirst) ++inside;
    }
    EXPECT_EQ(top.size(), inside) << card;
    EXPECT_EQ(std::count(top.begin(), top.end(), card - kStampSectors), 1);
  }
}

}  // namespace
}  // namespace cardwright
