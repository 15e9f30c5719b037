// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/overwrite_erase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cardwright/device/memory_card.h"
#include "cardwright/format/format_outcome.h"
#include "cardwright/format/tests/recording_sink.h"

namespace cardwright {
namespace {

using Op = MemoryCard::Op;

// A card too large to hold in memory: it answers its size and counts writes, and keeps nothing.
class SizeOnlyCard final : public SectorDevice {
 public:
  explicit SizeOnlyCard(uint32_t userSectors) : userSectors_(userSectors) {}
  LibraryVariant Variant() const override { return LibraryVariant::Primary; }
  int IdentifyCard(CardIdentity& identity) override {
    identity.userSectors = userSectors_;
    return 0;
  }
  int ReadSectors(uint8_t*, uint32_t, uint32_t) override { return 0; }
  int WriteSectors(const uint8_t*, uint32_t count, uint32_t) override {
    ++writes;
    sectors += count;
    return 0;
  }
  int CheckCardPresent() override { return 0; }
  uint64_t writes = 0;
  uint64_t sectors = 0;

 private:
  uint32_t userSectors_;
};

std::array<uint8_t, kSectorBytes> Filled(uint8_t byte) {
  std::array<uint8_t, kSectorBytes> sector;
  sector.fill(byte);
  return sector;
}

TEST(OverwriteErase, HalfwayLineOfA32GbCard) {
  SizeOnlyCard card(62'333'952);
  RunState run;
  RecordingSink sink(run);
  uint32_t notes = 0;
  ASSERT_EQ(OverwriteErase(card, run.flags, &sink, notes), 0);
  EXPECT_EQ(notes, 0u);
  EXPECT_EQ(card.writes, 243'492u);
  EXPECT_EQ(card.sectors, 62'333'952u);
  const std::vector<std::string> texts = sink.TextsOf(ProgressLine::Overwrite);
  ASSERT_EQ(texts.size(), 243'493u);  // one per chunk, and the closing one
  EXPECT_EQ(texts[121'745], "OverWrite ERASE  50% [31166976 / 62333952]");
  // Without a remainder the last chunk already shows 100.
  EXPECT_EQ(texts[243'491], "OverWrite ERASE 100% [62333952 / 62333952]");
  EXPECT_EQ(texts.back(), "OverWrite ERASE 100% [62333952 / 62333952]");
  EXPECT_EQ(sink.pumps, 243'493);
}

TEST(OverwriteErase, FillsEverySectorButSectorZeroAndReportsTheRemainderLast) {
  MemoryCard card(1000);
  const auto table = Filled(0x5A);
  card.SetSector(0, table.data());
  RunState run;
  RecordingSink sink(run);
  uint32_t notes = 0;
  ASSERT_EQ(OverwriteErase(card, run.flags, &sink, notes), 0);
  EXPECT_EQ(sink.TextsOf(ProgressLine::Overwrite),
            (std::vector<std::string>{"OverWrite ERASE  25% [256 / 1000]", "OverWrite ERASE  50% [512 / 1000]",
                                      "OverWrite ERASE  75% [768 / 1000]", "OverWrite ERASE 100% [1000 / 1000]",
                                      "OverWrite ERASE 100% [1000 / 1000]"}));
  EXPECT_EQ(card.Sector(0), table);
  for (uint32_t sector = 1; sector < 1000; ++sector) ASSERT_EQ(card.Sector(sector), Filled(0xFF)) << sector;
  const std::vector<MemoryCard::Transfer> writes = [&] {
    std::vector<MemoryCard::Transfer> w;
    for (const auto& t : card.Transfers()) {
      if (t.op == Op::Write) w.push_back(t);
    }
    return w;
  }();
  EXPECT_EQ(writes, (std::vector<MemoryCard::Transfer>{
                        {Op::Write, 0, 256}, {Op::Write, 256, 256}, {Op::Write, 512, 256}, {Op::Write, 768, 232}}));
}

TEST(OverwriteErase, ACardSmallerThanOneChunkKeepsSectorZeroToo) {
  MemoryCard card(100);
  const auto table = Filled(0x5A);
  card.SetSector(0, table.data());
  RunState run;
  uint32_t notes = 0;
  ASSERT_EQ(OverwriteErase(card, run.flags, nullptr, notes), 0);
  EXPECT_EQ(card.Sector(0), table);
  EXPECT_EQ(card.Sector(99), Filled(0xFF));
}

TEST(OverwriteErase, CancelAfterTheFirstChunkLeavesTheRestAlone) {
  MemoryCard card(1000);
  const auto old = Filled(0x11);
  for (uint32_t sector = 0; sector < 1000; ++sector) card.SetSector(sector, old.data());
  RunState run;
  run.flags.CancelRequested = 1;  // from an earlier run: cleared at the start
  RecordingSink sink(run, [](RecordingSink& s) { s.Flags().CancelRequested = 1; });
  uint32_t notes = 0;
  ASSERT_EQ(OverwriteErase(card, run.flags, &sink, notes), 0);
  EXPECT_EQ(notes, kNoteOverwriteSkipped);
  EXPECT_EQ(run.flags.CancelRequested, 1);
  EXPECT_EQ(sink.TextsOf(ProgressLine::Overwrite).back(), "OverWrite ERASE CANCEL");
  EXPECT_EQ(card.Sector(255), Filled(0xFF));
  for (uint32_t sector = 256; sector < 1000; ++sector) ASSERT_EQ(card.Sector(sector), old) << sector;
}

TEST(OverwriteErase, APowerEventBecomesACancel) {
  MemoryCard card(1024);
  RunState run;
  RecordingSink sink(run, [](RecordingSink& s) { s.Flags().AbortRequested = 1; });
  uint32_t notes = 0;
  ASSERT_EQ(OverwriteErase(card, run.flags, &sink, notes), 0);
  EXPECT_EQ(notes, kNoteOverwriteSkipped);
  EXPECT_EQ(run.flags.CancelRequested, 1);
  EXPECT_EQ(card.NonZeroSectors(), 255u);  // sector 0 was zero and stays so
}

TEST(OverwriteErase, AFailedWriteEndsItWithTheCardsStatus) {
  MemoryCard card(1000);
  card.Faults().failWriteAt = 600;
  card.Faults().failWriteStatus = 0x610;
  RunState run;
  RecordingSink sink(run);
  uint32_t notes = 0;
  EXPECT_EQ(OverwriteErase(card, run.flags, &sink, notes), 0x610);
  EXPECT_EQ(notes, kNoteOverwriteFailed);
  EXPECT_EQ(sink.TextsOf(ProgressLine::Overwrite).back(), "OverWrite ERASE  50% [512 / 1000]");

  card.Faults().identifyStatus = 0x612;
  notes = 0;
  EXPECT_EQ(OverwriteErase(card, run.flags, &sink, notes), 0x612);
  EXPECT_EQ(notes, 0u);
}

}  // namespace
}  // namespace cardwright
