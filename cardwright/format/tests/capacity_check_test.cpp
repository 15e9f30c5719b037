// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "cardwright/device/host_status.h"
#include "cardwright/device/memory_card.h"
#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/tests/fake_card.h"
#include "cardwright/format/tests/simulated_fakes.h"

namespace cardwright {
namespace {

constexpr uint32_t kMiB = 2048;  // sectors
constexpr uint32_t kGiB = 1024 * kMiB;
constexpr uint32_t k64Gb = 125'000'000;
constexpr uint32_t kD = kGridSpacingSectors;

using Lost = FakeModel::LostReads;
using Cache = FakeModel::Cache;

CheckSecrets Secrets(uint64_t seed) {
  CheckSecrets secrets;
  secrets.stamps.secret = {seed * 0x9E3779B97F4A7C15ULL, ~seed};
  secrets.stamps.nonce = seed + 1000;
  secrets.planSeed = seed;
  return secrets;
}

int Check(SectorDevice& card, uint64_t seed, CapacityCheckResult& result, uint32_t flush = kD) {
  RunFlags flags;
  return CheckCapacity(card, {}, flush, Secrets(seed), flags, {}, result);
}

class SimulatedCards : public testing::TestWithParam<uint64_t> {};

TEST_P(SimulatedCards, EveryFakeIsFoundAndNoGenuineCardIsCalledFake) {
  const uint64_t seed = GetParam();
  for (const FakeCase& c : SimulatedFakes()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<FakeCard> card = PrepareFake(c);
    CapacityCheckResult result;
    ASSERT_EQ(Check(*card, seed, result), 0);
    const CapacityVerdict& verdict = result.verdict;
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.moduloSectors, c.modulo);
    if (c.realEnd) {
      EXPECT_LE(verdict.usableSectors, *c.realEnd);
      EXPECT_GE(uint64_t{verdict.usableSectors} + kD, *c.realEnd);
    } else {
      EXPECT_EQ(verdict.usableSectors, c.model.reportedSectors);
    }
    if (c.model.lost == Lost::Stale) {
      EXPECT_GT(verdict.Count(StampClass::Stale), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimulatedCards, testing::Values(1, 2, 3));

// A cache as large as the flush regions hides a fake; larger regions find it again.
TEST(CapacityCheck, LargerFlushRegionsOutrunALargerCache) {
  const FakeModel model{.reportedSectors = k64Gb, .lostFrom = 7 * kGiB, .cache = Cache::AllWrites, .cacheSectors = 96 * kMiB};
  FakeCard card(model);
  CapacityCheckResult result;
  ASSERT_EQ(Check(card, 5, result, 128 * kMiB), 0);
  EXPECT_EQ(result.verdict.kind, CapacityVerdictKind::Fake);
}

TEST(CapacityCheck, FlushesAfterEveryPhaseOfWriting) {
  FakeCard card(FakeModel{k64Gb});
  RunFlags flags;
  CapacityCheckResult result;
  std::vector<uint64_t> writesAtFlush;
  const CardFlush flush = [&] {
    writesAtFlush.push_back(card.Writes());
    return 0;
  };
  ASSERT_EQ(CheckCapacity(card, flush, kD, Secrets(9), flags, {}, result), 0);
  const uint64_t stamps = result.figures.stampWrites;
  const uint64_t regionWrites = kD / 2048;
  EXPECT_EQ(writesAtFlush, (std::vector<uint64_t>{stamps, stamps + regionWrites, stamps + 2 * regionWrites}));
  EXPECT_EQ(card.Reads(), result.figures.stampReads);
}

TEST(CapacityCheck, StopsOnCancelAFailedFlushAndAWriteRefusedAsWriteProtected) {
  FakeCard card(FakeModel{k64Gb});
  CapacityCheckResult result;
  RunFlags flags;
  int steps = 0;
  const CheckProgress cancelAfterTen = [&](uint64_t, uint64_t) {
    if (++steps == 10) flags.AbortRequested = 1;
  };
  EXPECT_EQ(CheckCapacity(card, {}, kD, Secrets(1), flags, cancelAfterTen, result), capacity_check::kCancelled);
  EXPECT_EQ(card.Writes(), 10u);

  RunFlags fresh;
  EXPECT_EQ(CheckCapacity(card, [] { return kHostIoError; }, kD, Secrets(1), fresh, {}, result), kHostIoError);

  MemoryCard refusing(1'000'000);
  refusing.Faults().failWriteAt = 0;
  refusing.Faults().failWriteStatus = kHostWriteProtected;
  EXPECT_EQ(CheckCapacity(refusing, {}, kD, Secrets(1), fresh, {}, result), kHostWriteProtected);
  MemoryCard tiny(kStampSectors - 1);
  EXPECT_EQ(CheckCapacity(tiny, {}, kD, Secrets(1), fresh, {}, result), capacity_check::kCardTooSmall);
}

// A card whose writes end after their call, as the host's write queue does: a failed write is told by
// the next call. Writes that cover sector `failing` fail the first `failures` times.
class LateTellingCard final : public SectorDevice {
 public:
  LateTellingCard(uint32_t sectors, uint32_t failing, int failures)
      : card_(sectors), failing_(failing), failures_(failures) {}

  LibraryVariant Variant() const override { return card_.Variant(); }
  int IdentifyCard(CardIdentity& identity) override { return card_.IdentifyCard(identity); }
  int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t first) override {
    return card_.ReadSectors(buffer, count, first);
  }
  int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t first) override {
    const int told = std::exchange(untold_, 0);
    if (failing_ - first < count && failures_ > 0) {
      --failures_;
      untold_ = kHostIoError;  // nothing lands
    } else if (const int status = card_.WriteSectors(buffer, count, first); status != 0) {
      return status;
    }
    return told;
  }
  int CheckCardPresent() override { return 0; }
  int FinishWrites() override { return std::exchange(untold_, 0); }

 private:
  MemoryCard card_;
  uint32_t failing_;
  int failures_;
  int untold_ = 0;
};

// A write failure told late is charged to the write that failed, never to the one whose call told it:
// tried again, a write that lands leaves a genuine card; one that fails again leaves a card that
// failed writes, never a fake one.
TEST(CapacityCheck, AWriteFailureToldLateLandsOnTheWriteThatFailed) {
  constexpr uint32_t kSectors = 1'000'000;
  const CapacityPlan plan = PlanCapacityCheck(kSectors, kD, 1);
  // A stamp of the last region that is read back: its write is the last before a flush.
  const uint32_t regionStamp = *std::find_if(plan.stampReads.begin(), plan.stampReads.end(),
                                             [&](uint32_t read) { return plan.firstRegion.Holds(read); });
  struct Case {
    uint32_t failing;
    int failures;
    CapacityVerdictKind kind;
  };
  const Case cases[] = {
      {plan.stampWrites.at(5), 1, CapacityVerdictKind::Genuine},
      {plan.stampWrites.at(5), 1'000, CapacityVerdictKind::Unreadable},
      {regionStamp, 1, CapacityVerdictKind::Genuine},
      {regionStamp, 1'000, CapacityVerdictKind::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sector " << c.failing << ", " << c.failures << " failures");
    LateTellingCard card(kSectors, c.failing, c.failures);
    CapacityCheckResult result;
    ASSERT_EQ(Check(card, 1, result), 0);
    EXPECT_EQ(result.verdict.kind, c.kind);
    EXPECT_EQ(result.verdict.Count(StampClass::ReadError) > 0, c.kind == CapacityVerdictKind::Unreadable);
  }
}

TEST(CapacityCheck, ACardThatGoesAwayEndsTheCheck) {
  MemoryCard card(1'000'000);
  card.Faults().goneAfterWrites = 100;
  CapacityCheckResult result;
  RunFlags flags;
  EXPECT_EQ(CheckCapacity(card, {}, kD, Secrets(1), flags, {}, result), kHostCardGone);
}

}  // namespace
}  // namespace cardwright
