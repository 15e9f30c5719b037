// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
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

// One check of `card`: keeping what it holds in `keep` when given.
int Check(SectorDevice& card, uint64_t seed, CapacityCheckResult& result, SavedRanges* keep = nullptr,
          uint32_t flush = kD, const CardFlush& cardFlush = {}) {
  RunFlags flags;
  CapacityCheckOptions options;
  options.flushSectors = flush;
  options.keep = keep;
  return CheckCapacity(card, cardFlush, options, Secrets(seed), flags, {}, result);
}

FakeModel Patterned(FakeModel model) {
  model.patterned = true;
  return model;
}

// Every simulated card, checked destructively and keeping what it holds, with three seeds.
class SimulatedCards : public testing::TestWithParam<std::tuple<uint64_t, bool>> {};

TEST_P(SimulatedCards, EveryFakeIsFoundAndNoGenuineCardIsCalledFake) {
  const auto [seed, keeping] = GetParam();
  for (const FakeCase& c : SimulatedFakes()) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<FakeCard> card = PrepareFake(c);
    MemorySavedRanges kept;
    CapacityCheckResult result;
    ASSERT_EQ(Check(*card, seed, result, keeping ? &kept : nullptr), 0);
    const CapacityVerdict& verdict = result.verdict;
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.moduloSectors, c.modulo);
    if (c.realEnd) {
      EXPECT_LE(verdict.usableSectors, *c.realEnd);
      EXPECT_GE(uint64_t{verdict.usableSectors} + kD, *c.realEnd);
      EXPECT_EQ(verdict.usableExact, c.modulo != 0 && verdict.usableSectors == c.modulo);
    } else {
      EXPECT_EQ(verdict.usableSectors, c.model.reportedSectors);
      EXPECT_TRUE(verdict.usableExact);
    }
    if (c.model.lost == Lost::Stale) {
      EXPECT_GT(verdict.Count(StampClass::Stale), 0u);
    }
    // Put back and verified; a card that gives random bytes for what it lost may not read back what
    // it gave before.
    EXPECT_EQ(result.restore.ran, keeping);
    if (keeping && c.model.lost != Lost::Random) {
      EXPECT_TRUE(result.restore.verified) << result.restore.notRestored.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SimulatedCards, testing::Combine(testing::Values(1, 2, 3), testing::Bool()));

// A card in use keeps every byte through a check that keeps what it holds, caches or not; the
// destructive check changes it.
TEST(CapacityCheck, KeepingLeavesAGenuineCardAsItWas) {
  const FakeModel models[] = {
      Patterned(FakeModel{k64Gb}),
      Patterned({.reportedSectors = k64Gb, .cache = Cache::AllWrites, .cacheSectors = 32 * kMiB}),
      Patterned({.reportedSectors = 300'000}), Patterned({.reportedSectors = 8 * kGiB, .wrapSectors = 2 * kGiB})};
  for (const FakeModel& model : models) {
    SCOPED_TRACE(model.reportedSectors);
    FakeCard card(model);
    MemorySavedRanges kept;
    CapacityCheckResult result;
    ASSERT_EQ(Check(card, 4, result, &kept), 0);
    EXPECT_TRUE(result.restore.verified);
    EXPECT_EQ(card.ChangedSectors(), 0u);
    EXPECT_GT(result.figures.savedSectors, 0u);
  }
  FakeCard overwritten(Patterned(FakeModel{k64Gb}));
  CapacityCheckResult result;
  ASSERT_EQ(Check(overwritten, 4, result), 0);
  EXPECT_FALSE(result.restore.ran);
  EXPECT_GT(overwritten.ChangedSectors(), 2u * kD);
}

// A cache as large as the flush regions hides a fake; larger regions find it again.
TEST(CapacityCheck, LargerFlushRegionsOutrunALargerCache) {
  const FakeModel model{.reportedSectors = k64Gb, .lostFrom = 7 * kGiB, .cache = Cache::AllWrites, .cacheSectors = 96 * kMiB};
  for (const bool keeping : {false, true}) {
    FakeCard card(model);
    MemorySavedRanges kept;
    CapacityCheckResult result;
    ASSERT_EQ(Check(card, 5, result, keeping ? &kept : nullptr), 0);
    EXPECT_EQ(result.verdict.kind, CapacityVerdictKind::Genuine);
    EXPECT_EQ(result.verdict.flushSectors, kD);
    FakeCard again(model);
    ASSERT_EQ(Check(again, 5, result, keeping ? &kept : nullptr, 128 * kMiB), 0);
    EXPECT_EQ(result.verdict.kind, CapacityVerdictKind::Fake);
  }
}

TEST(CapacityCheck, FlushesAfterEveryPhaseOfWriting) {
  for (const bool keeping : {false, true}) {
    SCOPED_TRACE(keeping);
    FakeCard card(FakeModel{k64Gb});
    MemorySavedRanges kept;
    CapacityCheckResult result;
    std::vector<uint64_t> writesAtFlush;
    const CardFlush flush = [&] {
      writesAtFlush.push_back(card.Writes());
      return 0;
    };
    ASSERT_EQ(Check(card, 9, result, keeping ? &kept : nullptr, kD, flush), 0);
    const uint64_t stamps = result.figures.stampWrites;
    const uint64_t regionWrites = kD / 2048;
    std::vector<uint64_t> expected{stamps, stamps + regionWrites, stamps + 2 * regionWrites};
    // Keeping: the restore's writes get their flush too.
    if (keeping) expected.push_back(stamps + 2 * regionWrites + kept.Count());
    EXPECT_EQ(writesAtFlush, expected);
  }
}

// The host library reports a failed write by a later call. Each write not yet confirmed is made
// again on its own, so a failure that passes lands on nothing and one that stays lands on its own
// range: a card whose writes fail now and then is never called fake.
TEST(CapacityCheck, AWriteFailureToldLateIsChargedToTheWriteThatFailed) {
  for (const bool keeping : {false, true}) {
    SCOPED_TRACE(keeping);
    FakeCard flaky(Patterned({.reportedSectors = k64Gb, .writeFailsEvery = 7}));
    MemorySavedRanges kept;
    CapacityCheckResult result;
    ASSERT_EQ(Check(flaky, 3, result, keeping ? &kept : nullptr), 0);
    EXPECT_EQ(result.verdict.kind, CapacityVerdictKind::Genuine);
    EXPECT_GT(result.figures.retriedWrites, 0u);
    if (keeping) {
      EXPECT_EQ(flaky.ChangedSectors(), 0u);
    }

    // A write that fails every time: in a region, at the card's top, and inside a wrapping card.
    const FakeModel broken[] = {{.reportedSectors = k64Gb, .brokenWriteSector = 5000},
                                {.reportedSectors = k64Gb, .brokenWriteSector = k64Gb - 100},
                                {.reportedSectors = k64Gb, .wrapSectors = 8 * kGiB, .brokenWriteSector = 70}};
    for (const FakeModel& model : broken) {
      FakeCard card(model);
      MemorySavedRanges keptToo;
      ASSERT_EQ(Check(card, 3, result, keeping ? &keptToo : nullptr), 0);
      EXPECT_EQ(result.verdict.kind, CapacityVerdictKind::Unreadable);
      ASSERT_EQ(result.verdict.failedWrites.size(), 1u);
      EXPECT_TRUE(result.verdict.failedWrites[0].Holds(static_cast<uint32_t>(model.brokenWriteSector)));
      EXPECT_LE(result.verdict.failedWrites[0].count, 2048u);
      EXPECT_LE(result.verdict.usableSectors, model.brokenWriteSector);
    }
  }
}

TEST(CapacityCheck, StopsOnCancelAFailedFlushAndAWriteRefusedAsWriteProtected) {
  FakeCard card(FakeModel{k64Gb});
  CapacityCheckResult result;
  RunFlags flags;
  int steps = 0;
  const CheckProgress cancelAfterTen = [&](CheckPhase, uint64_t done, uint64_t) {
    if (done > 0 && ++steps == 10) flags.AbortRequested = 1;
  };
  EXPECT_EQ(CheckCapacity(card, {}, CapacityCheckOptions{}, Secrets(1), flags, cancelAfterTen, result),
            capacity_check::kCancelled);
  EXPECT_EQ(card.Writes(), 10u);

  RunFlags fresh;
  EXPECT_EQ(CheckCapacity(
                card, [] { return kHostOutOfMemory; }, CapacityCheckOptions{}, Secrets(1), fresh, {}, result),
            kHostOutOfMemory);

  MemoryCard refusing(1'000'000);
  refusing.Faults().failWriteAt = 0;
  refusing.Faults().failWriteStatus = kHostWriteProtected;
  EXPECT_EQ(CheckCapacity(refusing, {}, CapacityCheckOptions{}, Secrets(1), fresh, {}, result), kHostWriteProtected);
  MemoryCard tiny(kStampSectors - 1);
  EXPECT_EQ(CheckCapacity(tiny, {}, CapacityCheckOptions{}, Secrets(1), fresh, {}, result),
            capacity_check::kCardTooSmall);
}

// A keeping check stopped after its first write puts everything back before it ends; one stopped
// while it reads writes nothing.
TEST(CapacityCheck, AKeepingCheckStoppedPutsTheCardBack) {
  for (const CheckPhase stopIn : {CheckPhase::Saving, CheckPhase::Stamps, CheckPhase::Regions, CheckPhase::Reads}) {
    SCOPED_TRACE(static_cast<int>(stopIn));
    FakeCard card(Patterned(FakeModel{k64Gb}));
    MemorySavedRanges kept;
    CapacityCheckResult result;
    RunFlags flags;
    const CheckProgress cancel = [&](CheckPhase phase, uint64_t done, uint64_t) {
      if (phase == stopIn && done == 3) flags.CancelRequested = 1;
    };
    CapacityCheckOptions options;
    options.keep = &kept;
    EXPECT_EQ(CheckCapacity(card, {}, options, Secrets(2), flags, cancel, result), capacity_check::kCancelled);
    EXPECT_EQ(result.restore.ran, stopIn != CheckPhase::Saving);
    EXPECT_EQ(card.ChangedSectors(), 0u);
    if (stopIn == CheckPhase::Saving) {
      EXPECT_EQ(card.Writes(), 0u);
    }
  }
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
    EXPECT_EQ(!result.verdict.failedWrites.empty(), c.kind == CapacityVerdictKind::Unreadable);
  }
}

TEST(CapacityCheck, ACardThatGoesAwayEndsTheCheck) {
  MemoryCard card(1'000'000);
  card.Faults().goneAfterWrites = 100;
  CapacityCheckResult result;
  EXPECT_EQ(Check(card, 1, result), kHostCardGone);

  MemoryCard keptCard(1'000'000);
  keptCard.Faults().goneAfterWrites = 100;
  MemorySavedRanges kept;
  EXPECT_EQ(Check(keptCard, 1, result, &kept), kHostCardGone);
  EXPECT_TRUE(result.restore.ran);
  EXPECT_FALSE(result.restore.verified);
}

// A restore from saved ranges makes sure of the card first: the same size, and this check's stamps
// on it (or nothing changed, when nothing needs putting back).
TEST(CapacityCheck, ARestoreRefusesAnotherCard) {
  FakeCard card(Patterned(FakeModel{k64Gb}));
  MemorySavedRanges kept;
  CapacityCheckResult result;
  RunFlags flags;
  CapacityCheckOptions options;
  options.keep = &kept;
  const CheckSecrets secrets = Secrets(6);
  const CheckProgress stopInReads = [&](CheckPhase phase, uint64_t, uint64_t) {
    if (phase == CheckPhase::Reads) flags.CancelRequested = 1;
  };
  // A copy of what the check saved, as a journal would hold it.
  MemorySavedRanges journal;
  ASSERT_EQ(CheckCapacity(card, {}, options, secrets, flags, stopInReads, result), capacity_check::kCancelled);
  for (std::size_t i = 0; i < kept.Count(); ++i) {
    std::vector<uint8_t> bytes(kept.Range(i).count * kSectorBytes);
    ASSERT_EQ(kept.Load(i, bytes.data()), 0);
    ASSERT_EQ(journal.Keep(kept.Range(i), bytes.data()), 0);
  }
  // The check put the card back; stamp a range again as a check cut short would have left it.
  const SectorRange first = journal.Range(0);
  std::vector<uint8_t> stamps(first.count * kSectorBytes);
  for (uint32_t i = 0; i < first.count; ++i)
    WriteStamp(secrets.stamps, first.first + i, stamps.data() + i * kSectorBytes);
  ASSERT_EQ(card.WriteSectors(stamps.data(), first.count, first.first), 0);
  ASSERT_GT(card.ChangedSectors(), 0u);

  RestoreOutcome outcome;
  RestoreGuard guard{k64Gb, &secrets.stamps};
  FakeCard other(FakeModel{k64Gb});
  EXPECT_EQ(RestoreSavedRanges(other, {}, journal, {}, outcome, guard), capacity_check::kOtherCard);
  EXPECT_EQ(other.Writes(), 0u);
  FakeCard smaller(Patterned(FakeModel{k64Gb - 1}));
  EXPECT_EQ(RestoreSavedRanges(smaller, {}, journal, {}, outcome, guard), capacity_check::kOtherCard);
  FakeCard untouched(Patterned(FakeModel{k64Gb}));
  EXPECT_EQ(RestoreSavedRanges(untouched, {}, journal, {}, outcome, guard), 0);
  EXPECT_TRUE(outcome.verified);
  EXPECT_EQ(untouched.Writes(), 0u);
  EXPECT_EQ(RestoreSavedRanges(card, {}, journal, {}, outcome, guard), 0);
  EXPECT_TRUE(outcome.verified);
  EXPECT_EQ(card.ChangedSectors(), 0u);
}

}  // namespace
}  // namespace cardwright
