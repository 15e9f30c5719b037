// SPDX-License-Identifier: GPL-3.0-or-later
// The speed test over a card in memory whose transfers advance a clock of the test's own, so the
// figures are exact and nothing depends on how fast the machine is.
#include <gtest/gtest.h>

#include <algorithm>

#include "cardwright/device/memory_card.h"
#include "cardwright/engine/free_space.h"
#include "cardwright/engine/tests/engine_fixture.h"
#include "cardwright/format/speed_classes.h"
#include "cardwright/format/speed_test.h"

namespace cardwright {
namespace {

using Op = MemoryCard::Op;

constexpr uint32_t kMiBSectors = kMebibyte / kSectorBytes;
constexpr uint64_t kSecond = 1'000'000'000;

// A card of set speeds: a 4 KiB transfer costs one operation's time, a longer one its bytes at the
// sequential rate (MB/s of 1,000,000 bytes). `slowPiece` is written at half the rate. Reads come from
// the card in memory; writes are only recorded, so that hundreds of MiB of test data take no memory.
class TimedCard final : public SectorDevice {
 public:
  TimedCard(MemoryCard& card, double writeMegabytes, double readMegabytes, double writeIops, double readIops)
      : card_(card), writeMegabytes_(writeMegabytes), readMegabytes_(readMegabytes), writeIops_(writeIops),
        readIops_(readIops) {}

  LibraryVariant Variant() const override { return card_.Variant(); }
  int IdentifyCard(CardIdentity& identity) override { return card_.IdentifyCard(identity); }
  int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    Spend(count, readMegabytes_, readIops_, false);
    return card_.ReadSectors(buffer, count, firstSector);
  }
  int WriteSectors(const uint8_t*, uint32_t count, uint32_t firstSector) override {
    Spend(count, writeMegabytes_, writeIops_, firstSector == slowPiece);
    writes.push_back({Op::Write, firstSector, count});
    return 0;
  }
  int CheckCardPresent() override { return card_.CheckCardPresent(); }

  uint64_t Now() const { return now_; }
  uint32_t slowPiece = ~0u;
  std::vector<MemoryCard::Transfer> writes;

 private:
  void Spend(uint32_t count, double megabytes, double iops, bool slow) {
    const double seconds = count == kRandomSectors ? 1 / iops : count * 512.0 / (megabytes * 1e6) * (slow ? 2 : 1);
    now_ += static_cast<uint64_t>(seconds * kSecond);
  }

  MemoryCard& card_;
  double writeMegabytes_;
  double readMegabytes_;
  double writeIops_;
  double readIops_;
  uint64_t now_ = 0;
};

SpeedRequest Request(SpeedSpace space, TimedCard& card, uint32_t auBytes = 0) {
  SpeedRequest request;
  request.space = space;
  request.auBytes = auBytes;
  request.clock = [&card] { return card.Now(); };
  return request;
}

TEST(PlanSpeedTest, WholeAllocationUnitsAsLongAsTheRulesAsk) {
  struct Case {
    const char* what;
    SectorSpan space;
    uint32_t auBytes;
    uint32_t first;
    uint32_t timedMiB;
    uint32_t units;
    bool full;
    uint32_t randomMiB;
  };
  constexpr uint32_t kGiB = 1024 * kMiBSectors;
  const Case cases[] = {
      {"no allocation unit given: 4 MiB", {8192, 8 * kGiB}, 0, 8192, 4, 64, true, 256},
      {"the first whole unit", {8193, 8 * kGiB}, 0, 16384, 4, 64, true, 256},
      {"64 MiB units: 16 of them, timed by 4 MiB", {0, 8 * kGiB}, 64 * kMebibyte, 0, 4, 256, true, 256},
      {"12 MiB units: 256 MiB rounded up to 22", {0, 8 * kGiB}, 12 * kMebibyte, 0, 4, 66, true, 256},
      {"512 KiB units, timed by 1 MiB", {0, 8 * kGiB}, 512 * 1024, 0, 1, 256, true, 256},
      {"a card of 100 MiB", {8192, 100 * kMiBSectors}, 0, 8192, 4, 24, false, 96},
      {"less than one unit", {8193, 16384}, 0, 0, 4, 0, false, 0},
  };
  for (const Case& c : cases) {
    const SpeedPlan plan = PlanSpeedTest(c.space, c.auBytes);
    EXPECT_EQ(plan.units, c.units) << c.what;
    EXPECT_EQ(plan.sequentialFull, c.full) << c.what;
    if (c.units == 0) continue;
    EXPECT_EQ(plan.sequential.first, c.first) << c.what;
    EXPECT_EQ(plan.timedSectors, c.timedMiB * kMiBSectors) << c.what;
    EXPECT_EQ(plan.sequential.count, c.units * plan.timedSectors) << c.what;
    EXPECT_LE(uint64_t{plan.sequential.first} + plan.sequential.count, c.space.end) << c.what;
    EXPECT_EQ(plan.random.count, c.randomMiB * kMiBSectors) << c.what;
  }
}

TEST(TestSpeed, FiguresOfACardOfKnownSpeeds) {
  MemoryCard memory(4 * 1024 * kMiBSectors);
  TimedCard card(memory, 8, 40, 600, 2000);
  RunFlags flags;
  SpeedTestResult result;
  ASSERT_EQ(TestSpeed(card, Request(SpeedSpace::WholeCard, card), flags, nullptr, result), 0);
  const SpeedFigures& f = result.figures;
  EXPECT_EQ(f.sequentialWrite.units, 64u);
  EXPECT_EQ(f.sequentialWrite.extent, PhaseExtent::Full);
  EXPECT_NEAR(f.sequentialWrite.minimumMegabytes, 8, 0.01);
  EXPECT_NEAR(f.sequentialWrite.medianMegabytes, 8, 0.01);
  EXPECT_NEAR(f.sequentialRead.averageMegabytes, 40, 0.01);
  EXPECT_EQ(f.randomWrite.operations, kRandomWrites);
  EXPECT_NEAR(f.randomWrite.iops, 600, 1);
  EXPECT_NEAR(f.randomRead.iops, 2000, 1);

  EXPECT_EQ(JudgeSpeedClass(*FindSpeedClass("C10"), ClassSource::Card, f).judgement, Judgement::NotMet);
  EXPECT_EQ(JudgeSpeedClass(*FindSpeedClass("C6"), ClassSource::Card, f).judgement, Judgement::Met);
  EXPECT_EQ(JudgeSpeedClass(*FindSpeedClass("A1"), ClassSource::Card, f).judgement, Judgement::NotMet);
}

TEST(TestSpeed, TheSlowestPieceCountsAndTheFirstDoesNot) {
  // A piece written at half the rate: the first, whose time may hold the card's preparation, or a later one.
  const auto withSlowPiece = [](uint32_t piece) {
    MemoryCard memory(4 * 1024 * kMiBSectors);
    TimedCard card(memory, 20, 40, 600, 2000);
    RunFlags flags;
    SpeedTestResult result;
    const SpeedPlan plan = PlanSpeedTest({DataAreaStart(PlanVolume(memory, false, nullptr).layout), 4 * 1024 * kMiBSectors}, 0);
    card.slowPiece = plan.sequential.first + piece * plan.timedSectors;
    EXPECT_EQ(TestSpeed(card, Request(SpeedSpace::WholeCard, card), flags, nullptr, result), 0);
    EXPECT_EQ(result.plan.sequential, plan.sequential);
    return result.figures.sequentialWrite;
  };
  const RateFigures first = withSlowPiece(0);
  EXPECT_NEAR(first.minimumMegabytes, 20, 0.01);
  EXPECT_LT(first.averageMegabytes, 20);
  const RateFigures later = withSlowPiece(5);
  EXPECT_NEAR(later.minimumMegabytes, 10, 0.01);
  EXPECT_NEAR(later.medianMegabytes, 20, 0.01);
}

// A whole-card test first clears the partition table, then writes only inside its plan.
TEST(TestSpeed, WholeCardWritesTheDataAreaAfterClearingTheTable) {
  EngineFixture fixture(4 * 1024 * kMiBSectors);
  ASSERT_EQ(fixture.Format(u"CARD"), EngineResult::TableReplaced);
  TimedCard card(fixture.card, 30, 40, 3000, 5000);
  RunFlags flags;
  SpeedTestResult result;
  ASSERT_EQ(TestSpeed(card, Request(SpeedSpace::WholeCard, card), flags, nullptr, result), 0);
  ASSERT_FALSE(card.writes.empty());
  EXPECT_EQ(card.writes.front(), (MemoryCard::Transfer{Op::Write, 0, 1}));
  for (std::size_t i = 1; i < card.writes.size(); ++i) {
    EXPECT_TRUE(result.plan.sequential.Holds(card.writes[i].firstSector)) << card.writes[i].firstSector;
  }
}

// After a format the test writes only the volume's free clusters: the file system stays as written.
TEST(TestSpeed, FreeSpaceLeavesTheFileSystemAlone) {
  for (const uint32_t sectors : {15'523'840u, 124'735'488u}) {
    EngineFixture fixture(sectors);
    ASSERT_EQ(fixture.Format(u"CARD"), EngineResult::TableReplaced);
    const PlannedVolume planned = PlanVolume(fixture.card, false, nullptr);
    const SectorSpan free = FreshVolumeFreeSpace(planned.layout);
    TimedCard card(fixture.card, 30, 40, 3000, 5000);
    RunFlags flags;
    SpeedTestResult result;
    ASSERT_EQ(TestSpeed(card, Request(SpeedSpace::FreeSpace, card), flags, nullptr, result), 0) << sectors;
    EXPECT_EQ(result.figures.sequentialWrite.extent, PhaseExtent::Full);
    ASSERT_FALSE(card.writes.empty());
    for (const auto& t : card.writes) {
      EXPECT_TRUE(t.firstSector >= free.first && t.firstSector + t.count <= free.end) << t.firstSector;
    }
  }
}

TEST(TestSpeed, FreeSpaceOfACardWithoutTheVolumeWritesNothing) {
  MemoryCard memory(15'523'840);
  TimedCard card(memory, 30, 40, 3000, 5000);
  RunFlags flags;
  SpeedTestResult result;
  EXPECT_EQ(TestSpeed(card, Request(SpeedSpace::FreeSpace, card), flags, nullptr, result), speed_test::kVolumeChanged);
  EXPECT_TRUE(card.writes.empty());
}

TEST(TestSpeed, CancelStopsBetweenTransfers) {
  MemoryCard memory(1024 * kMiBSectors);
  TimedCard card(memory, 30, 40, 3000, 5000);
  RunFlags flags;
  SpeedTestResult result;
  uint64_t steps = 0;
  const SpeedProgress cancelAtTheThird = [&](SpeedPhase, uint64_t, uint64_t) {
    if (++steps == 3) flags.CancelRequested = 1;
  };
  EXPECT_EQ(TestSpeed(card, Request(SpeedSpace::WholeCard, card), flags, cancelAtTheThird, result),
            speed_test::kCancelled);
  EXPECT_EQ(steps, 3u);
}

TEST(TestSpeed, ACardTooSmallForAStableFigureGetsNoClassMet) {
  MemoryCard memory(64 * kMiBSectors);
  TimedCard card(memory, 50, 90, 5000, 9000);
  RunFlags flags;
  SpeedTestResult result;
  ASSERT_EQ(TestSpeed(card, Request(SpeedSpace::WholeCard, card), flags, nullptr, result), 0);
  EXPECT_EQ(result.figures.sequentialWrite.extent, PhaseExtent::SpaceBounded);
  EXPECT_EQ(JudgeSpeedClass(*FindSpeedClass("C10"), ClassSource::Card, result.figures).judgement,
            Judgement::Undetermined);
  EXPECT_EQ(JudgeSpeedClass(*FindSpeedClass("V60"), ClassSource::Card, result.figures).judgement, Judgement::NotMet);
  EXPECT_TRUE(HighestClassesMet(result.figures).empty());
}

}  // namespace
}  // namespace cardwright
