// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_verdict.h"

#include <gtest/gtest.h>

#include <vector>

namespace cardwright {
namespace {

SectorReading Good(uint32_t sector) { return {sector, {StampClass::Good, sector}}; }
SectorReading Alias(uint32_t sector, uint32_t stamp) { return {sector, {StampClass::Alias, stamp}}; }
SectorReading Kind(uint32_t sector, StampClass kind) { return {sector, {kind, 0}}; }

TEST(CapacityVerdict, JudgesTheReadingsOfACard) {
  constexpr uint32_t kCard = 10'000'000;
  const struct {
    const char* name;
    std::vector<SectorReading> readings;
    CapacityVerdictKind kind;
    uint32_t usable;
    uint32_t modulo;
    uint32_t firstBad;
  } cases[] = {
      {"all good", {Good(0), Good(5'000'000), Good(kCard - 1)}, CapacityVerdictKind::Genuine, kCard, 0, kCard},
      {"aliases give the gcd of their distances, either way round",
       {Good(10), Alias(3'000'010, 10), Alias(1'000'000, 7'000'000), Alias(4'000'005, 5)},
       CapacityVerdictKind::Fake, 1'000'000, 1'000'000, kCard},
      {"loss: the end of the last good sector below the first lost one",
       {Good(0), Good(99), Kind(200, StampClass::Zeros), Good(150), Good(300), Kind(250, StampClass::Stale)},
       CapacityVerdictKind::Fake, 151, 0, 200},
      // Each kind of lost read on its own: a stamp of an earlier run shows that this run's write never arrived.
      {"stale is lost", {Good(0), Kind(64, StampClass::Stale)}, CapacityVerdictKind::Fake, 1, 0, 64},
      {"zeros are lost", {Good(0), Kind(64, StampClass::Zeros)}, CapacityVerdictKind::Fake, 1, 0, 64},
      {"ones are lost", {Good(0), Kind(64, StampClass::Ones)}, CapacityVerdictKind::Fake, 1, 0, 64},
      {"garbage is lost", {Good(0), Kind(64, StampClass::Garbage)}, CapacityVerdictKind::Fake, 1, 0, 64},
      {"lost from the first sector", {Kind(0, StampClass::Ones), Good(8)}, CapacityVerdictKind::Fake, 0, 0, 0},
      {"wrap and loss: the smaller bound", {Good(0), Good(900), Kind(1000, StampClass::Zeros), Alias(6000, 1000)},
       CapacityVerdictKind::Fake, 901, 5000, 1000},
      {"a sector below the loss that a higher address overwrote still held",
       {Good(0), Alias(1500, 6500), Kind(2000, StampClass::Zeros), Alias(7000, 2000)}, CapacityVerdictKind::Fake,
       1501, 5000, 2000},
      {"read errors alone", {Good(0), Good(40), Kind(48, StampClass::ReadError), Kind(49, StampClass::ReadError)},
       CapacityVerdictKind::Unreadable, 41, 0, 48},
      {"read errors beside loss are a fake", {Good(0), Kind(48, StampClass::ReadError), Kind(96, StampClass::Zeros)},
       CapacityVerdictKind::Fake, 1, 0, 48},
  };
  for (const auto& c : cases) {
    const CapacityVerdict verdict = JudgeCapacity(kCard, c.readings);
    EXPECT_EQ(verdict.kind, c.kind) << c.name;
    EXPECT_EQ(verdict.usableSectors, c.usable) << c.name;
    EXPECT_EQ(verdict.moduloSectors, c.modulo) << c.name;
    EXPECT_EQ(verdict.firstBadSector, c.firstBad) << c.name;
  }
}

// A failed write proves nothing about the card's size: with one, no loss or wrap makes it fake. The
// failed ranges count as bad from where they start.
TEST(CapacityVerdict, FailedWritesMakeItUnreadableNeverFake) {
  const std::vector<SectorReading> readings = {Good(0), Good(100), Kind(300, StampClass::WriteError),
                                               Kind(500, StampClass::Zeros), Alias(900, 100)};
  const std::vector<SectorRange> failed = {{300, 16}, {2000, 2048}, {296, 8}};
  const CapacityVerdict verdict = JudgeCapacity(10'000, readings, failed);
  EXPECT_EQ(verdict.kind, CapacityVerdictKind::Unreadable);
  EXPECT_EQ(verdict.failedWrites, (std::vector<SectorRange>{{296, 20}, {2000, 2048}}));
  EXPECT_EQ(verdict.firstBadSector, 296u);
  EXPECT_EQ(verdict.usableSectors, 101u);
  EXPECT_FALSE(verdict.usableExact);
  EXPECT_EQ(verdict.Count(StampClass::WriteError), 1u);

  // A failed write that no read landed on still counts.
  const CapacityVerdict unread =
      JudgeCapacity(10'000, std::vector<SectorReading>{Good(0), Good(9000)}, std::vector<SectorRange>{{4096, 2048}});
  EXPECT_EQ(unread.kind, CapacityVerdictKind::Unreadable);
  EXPECT_EQ(unread.firstBadSector, 4096u);
  EXPECT_EQ(unread.usableSectors, 1u);
}

TEST(CapacityVerdict, TheUsableSizeIsExactOnlyForAGenuineCardOrAWrap) {
  EXPECT_TRUE(JudgeCapacity(1000, std::vector<SectorReading>{Good(0)}).usableExact);
  EXPECT_TRUE(JudgeCapacity(10'000, std::vector<SectorReading>{Good(10), Alias(3010, 10)}).usableExact);
  EXPECT_FALSE(JudgeCapacity(10'000, std::vector<SectorReading>{Good(10), Kind(3000, StampClass::Ones)}).usableExact);
  // A loss below the wrap distance: the usable size is a lower bound again.
  EXPECT_FALSE(
      JudgeCapacity(10'000, std::vector<SectorReading>{Good(10), Kind(2000, StampClass::Zeros), Alias(3010, 10)})
          .usableExact);
}

TEST(CapacityVerdict, ReadErrorsAreGatheredIntoRuns) {
  std::vector<SectorReading> readings;
  for (uint32_t s : {70u, 64u, 65u, 66u, 67u, 71u, 500u}) readings.push_back(Kind(s, StampClass::ReadError));
  readings.push_back(Good(0));
  const CapacityVerdict verdict = JudgeCapacity(1000, readings);
  EXPECT_EQ(verdict.unreadable, (std::vector<SectorRange>{{64, 4}, {70, 2}, {500, 1}}));
  EXPECT_EQ(verdict.Count(StampClass::ReadError), 7u);
  EXPECT_EQ(verdict.Count(StampClass::Good), 1u);
}

}  // namespace
}  // namespace cardwright
