// SPDX-License-Identifier: GPL-3.0-or-later
// Results of whole format runs and checks, with the faults a card can show.
#include "cardwright/engine/volume_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cardwright/device/host_status.h"
#include "cardwright/engine/fat32_housekeeping.h"
#include "cardwright/engine/tests/engine_fixture.h"
#include "cardwright/engine/volume_label.h"

namespace cardwright {
namespace {

using Op = MemoryCard::Op;

bool WroteAnything(const MemoryCard& card) {
  for (const auto& t : card.Transfers()) {
    if (t.op == Op::Write) return true;
  }
  return false;
}

TEST(FormatCard, ReplacedTableThenSameTable) {
  for (uint32_t sectors : {8'192u, 3'862'528u, 15'523'840u, 124'735'488u}) {
    SCOPED_TRACE(sectors);
    EngineFixture f(sectors);
    EXPECT_EQ(f.Format(), EngineResult::TableReplaced);
    EXPECT_EQ(f.Format(), EngineResult::Ok);
  }
  // The size adjustment changes the table unless the card already is whole cylinders.
  EngineFixture whole(8'192), partial(3'862'528);
  ASSERT_EQ(whole.Format(), EngineResult::TableReplaced);
  ASSERT_EQ(partial.Format(), EngineResult::TableReplaced);
  EXPECT_EQ(whole.Format(u"", true), EngineResult::Ok);
  EXPECT_EQ(partial.Format(u"", true), EngineResult::TableReplaced);
}

TEST(FormatCard, VolumeReport) {
  EngineFixture f(62'333'952);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  EXPECT_EQ(f.state.volumeReport.fsKind, FileSystemKind::Fat32);
  EXPECT_EQ(f.state.volumeReport.partitionSectors, 62'333'952u - 8'192);
  EXPECT_EQ(f.state.volumeReport.dataSectors, 62'333'952u - 8'192 - 16'384);
  EXPECT_EQ(f.state.volumeReport.clusterBytes, 32'768u);
}

TEST(FormatCard, CardsWithoutALayoutFailAndStayUntouched) {
  for (uint32_t sectors : {0u, 1u, 20u, 4'194'304u}) {
    SCOPED_TRACE(sectors);
    EngineFixture f(sectors);
    EXPECT_EQ(f.Format(), EngineResult::Failed);
    EXPECT_EQ(CheckVolumeLayout(f.run, u"", false), EngineResult::Failed);
    EXPECT_FALSE(WroteAnything(f.card));
  }
  // A protected area that lifts the boundary unit past the whole user area.
  EngineFixture lifted(8'192, 0xFFFFFFFF);
  EXPECT_EQ(lifted.Format(), EngineResult::Failed);
  EXPECT_FALSE(WroteAnything(lifted.card));
}

TEST(FormatCard, WriteProtectedCardWhereverTheFirstWriteFalls) {
  struct Case {
    uint32_t sectors;
    LibraryVariant variant;
  };
  // 8,192 sectors: the partition starts in chunk 0, so the first write is the root directory writer's.
  for (const Case& c : {Case{3'862'528, LibraryVariant::Primary}, Case{3'862'528, LibraryVariant::Alternate},
                        Case{8'192, LibraryVariant::Primary}, Case{8'192, LibraryVariant::Alternate}}) {
    EngineFixture f(c.sectors, 0, c.variant);
    f.card.Faults().writeProtected = true;
    EXPECT_EQ(f.Format(), EngineResult::WriteProtected) << c.sectors;
  }
}

TEST(FormatCard, StatusesOfALaterWrite) {
  struct Case {
    LibraryVariant variant;
    int status;
    EngineResult result;
  };
  const Case cases[] = {
      {LibraryVariant::Primary, kHostOutOfMemory, EngineResult::OutOfMemory},
      {LibraryVariant::Alternate, kHostOutOfMemory, EngineResult::Failed},
      {LibraryVariant::Primary, kHostWriteProtected, EngineResult::Failed},  // only the very first write says so
      {LibraryVariant::Alternate, kHostWriteProtectedAlternate, EngineResult::Failed},
  };
  for (const Case& c : cases) {
    EngineFixture f(3'862'528, 0, c.variant);
    f.card.Faults().failWriteAt = 372;  // the second FAT
    f.card.Faults().failWriteStatus = c.status;
    EXPECT_EQ(f.Format(), c.result) << c.status;
  }
}

TEST(FormatCard, CardRemovedMidwayFailsAtTheNextStructure) {
  EngineFixture f(15'523'840);
  f.card.Faults().goneAfterWrites = 3;
  EXPECT_EQ(f.Format(), EngineResult::Failed);
  // The pass stops at the first transfer the missing card fails.
  const auto& t = f.card.Transfers();
  int writes = 0;
  std::size_t i = 0;
  while (i < t.size() && writes < 3) writes += t[i++].op == Op::Write;
  EXPECT_EQ(t.size() - i, 1u);
}

// Aborts the run once the card has been asked for a given transfer.
class AbortingCard final : public SectorDevice {
 public:
  AbortingCard(MemoryCard& card, RunFlags& flags, Op when, int after)
      : card_(card), flags_(flags), when_(when), left_(after) {}
  LibraryVariant Variant() const override { return card_.Variant(); }
  int IdentifyCard(CardIdentity& id) override { return Count(Op::Identify, card_.IdentifyCard(id)); }
  int ReadSectors(uint8_t* b, uint32_t n, uint32_t s) override { return Count(Op::Read, card_.ReadSectors(b, n, s)); }
  int WriteSectors(const uint8_t* b, uint32_t n, uint32_t s) override {
    return Count(Op::Write, card_.WriteSectors(b, n, s));
  }
  int CheckCardPresent() override { return card_.CheckCardPresent(); }

 private:
  int Count(Op op, int status) {
    if (op == when_ && --left_ == 0) flags_.AbortRequested = 1;
    return status;
  }
  MemoryCard& card_;
  RunFlags& flags_;
  Op when_;
  int left_;
};

TEST(FormatCard, AbortBetweenThePassesWritesNothing) {
  EngineFixture f(3'862'528);
  AbortingCard aborting(f.card, f.flags, Op::Read, 1);
  EngineRun run{aborting, f.flags, nullptr, f.clock, f.state};
  std::u16string label;
  EXPECT_EQ(FormatCard(run, label, false), EngineResult::Aborted);
  EXPECT_FALSE(WroteAnything(f.card));
}

TEST(FormatCard, AbortDuringTheWritePassStopsAfterTheCurrentWriter) {
  EngineFixture f(15'523'840);
  AbortingCard aborting(f.card, f.flags, Op::Write, 1);
  EngineRun run{aborting, f.flags, nullptr, f.clock, f.state};
  std::u16string label;
  EXPECT_EQ(FormatCard(run, label, false), EngineResult::Failed);
  // The partition-table writer finished its zero chunks up to the partition; no boot sector followed.
  EXPECT_EQ(f.card.Transfers().back(), (MemoryCard::Transfer{Op::Write, 8'192 - 64, 64}));
}

TEST(FormatCard, RejectedLabelLeavesTheVolumeWithoutOne) {
  EngineFixture f(3'862'528);
  EXPECT_EQ(f.Format(u"A+B"), EngineResult::TableReplaced);
  EXPECT_EQ(f.state.labelProblemFlags, kLabelCharacterNotAllowed);
  EXPECT_EQ(f.lastLabel, u"");
  EXPECT_EQ(f.card.Sector(608), (std::array<uint8_t, 512>{}));

  EngineFixture exfat(124'735'488);
  EXPECT_EQ(exfat.Format(u"A+B"), EngineResult::TableReplaced);
  EXPECT_EQ(exfat.state.labelProblemFlags, 0u);
  EXPECT_EQ(exfat.lastLabel, u"A+B");
}

TEST(FormatCard, ProgressReachesTheDataArea) {
  struct Positions final : FormatProgress {
    void ReportFormatProgress(uint32_t writePosition, uint32_t dataAreaStart) override {
      reports.push_back({writePosition, dataAreaStart});
    }
    std::vector<std::pair<uint32_t, uint32_t>> reports;
  };
  EngineFixture f(62'333'952);
  Positions progress;
  EngineRun run{f.card, f.flags, &progress, f.clock, f.state};
  std::u16string label;
  ASSERT_EQ(FormatCard(run, label, false), EngineResult::TableReplaced);
  ASSERT_FALSE(progress.reports.empty());
  for (std::size_t i = 1; i < progress.reports.size(); ++i) {
    EXPECT_GE(progress.reports[i].first, progress.reports[i - 1].first) << i;
  }
  const auto [last, dataAreaStart] = progress.reports.back();
  EXPECT_GT(dataAreaStart, 0u);
  EXPECT_GE(last, dataAreaStart);
}

TEST(CheckVolumeLayout, ChecksLabelAndLayoutWithoutWriting) {
  EngineFixture f(3'862'528);
  EXPECT_EQ(CheckVolumeLayout(f.run, u"GOOD", false), EngineResult::Ok);
  EXPECT_EQ(CheckVolumeLayout(f.run, u"BAD*", false), EngineResult::LabelRejected);
  EXPECT_EQ(CheckVolumeLayout(f.run, u"TWELVE CHARS", false), EngineResult::LabelRejected);
  EXPECT_EQ(f.state.labelProblemFlags, 0u);
  f.card.Faults().identifyStatus = kHostOutOfMemory;
  EXPECT_EQ(CheckVolumeLayout(f.run, u"", false), EngineResult::OutOfMemory);
  f.card.Faults().identifyStatus = 0x777;
  EXPECT_EQ(CheckVolumeLayout(f.run, u"", false), EngineResult::Failed);
  EXPECT_FALSE(WroteAnything(f.card));
}

// What the system leaves in the housekeeping fields once it has written the label.
void DirtyFat32(EngineFixture& f) {
  for (uint32_t sector : {8'193u, 8'199u}) {
    auto bytes = f.card.Sector(sector);
    bytes[488] = 0x10, bytes[489] = bytes[490] = bytes[491] = 0;
    bytes[492] = 0x03, bytes[493] = bytes[494] = bytes[495] = 0;
    f.card.SetSector(sector, bytes.data());
  }
  for (uint32_t sector : {12'596u, 12'596u + 1'894}) {
    auto bytes = f.card.Sector(sector);
    bytes[7] = 0x07;  // the clean-shutdown bit cleared
    f.card.SetSector(sector, bytes.data());
  }
}

TEST(Fat32Housekeeping, ResetRestoresTheFreshState) {
  EngineFixture f(15'523'840);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  std::vector<std::array<uint8_t, 512>> fresh;
  for (uint32_t s : {8'193u, 8'199u, 12'596u, 14'490u}) fresh.push_back(f.card.Sector(s));
  DirtyFat32(f);
  EXPECT_EQ(ResetFat32Housekeeping(f.card), 0);
  std::size_t i = 0;
  for (uint32_t s : {8'193u, 8'199u, 12'596u, 14'490u}) EXPECT_EQ(f.card.Sector(s), fresh[i++]) << s;
  f.card.ClearTransfers();
  EXPECT_EQ(ResetFat32Housekeeping(f.card), 0);
  EXPECT_FALSE(WroteAnything(f.card));  // nothing to reset a second time
}

TEST(Fat32Housekeeping, LeavesOtherVolumesAlone) {
  for (uint32_t sectors : {3'862'528u, 124'735'488u}) {
    EngineFixture f(sectors);
    ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
    f.card.ClearTransfers();
    EXPECT_EQ(ResetFat32Housekeeping(f.card), 0);
    EXPECT_FALSE(WroteAnything(f.card)) << sectors;
  }
}

struct BootFieldCase {
  const char* what;
  std::size_t offset;
  uint32_t value;
  std::size_t width;
};

// The reset writes where the boot sector points; a boot sector other than the one the format wrote
// (here one field changed after the format) makes it write nothing at all.
TEST(Fat32Housekeeping, WritesNothingWhenTheBootSectorIsNotShapedAsFormatted) {
  constexpr uint32_t kBoot = 8'192;  // the partition of a 15,523,840-sector card
  const BootFieldCase cases[] = {
      {"no reserved sectors: the first FAT would be the boot sector", 14, 0, 2},
      {"backup FSInfo outside the reserved area", 14, 7, 2},
      {"FSInfo at sector 0", 48, 0, 2},
      {"backup boot sector at 0", 50, 0, 2},
      {"one FAT", 16, 1, 1},
      {"FATs of no sectors", 36, 0, 4},
      {"FATs past the partition's end", 36, 0x00800000, 4},
      {"4096-byte sectors", 11, 4'096, 2},
  };
  for (const BootFieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFixture f(15'523'840);
    ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
    DirtyFat32(f);
    auto boot = f.card.Sector(kBoot);
    for (std::size_t i = 0; i < c.width; ++i) boot[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    f.card.SetSector(kBoot, boot.data());
    f.card.ClearTransfers();
    EXPECT_EQ(ResetFat32Housekeeping(f.card), 0);
    EXPECT_FALSE(WroteAnything(f.card));
  }
}

// A sector where the first FAT should start but that does not begin like a FAT keeps its bytes.
TEST(Fat32Housekeeping, LeavesASectorThatIsNotAFatAlone) {
  EngineFixture f(15'523'840);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  DirtyFat32(f);
  auto fat = f.card.Sector(12'596);
  fat[0] = 0xF0;  // a media byte the boot sector does not name
  f.card.SetSector(12'596, fat.data());
  EXPECT_EQ(ResetFat32Housekeeping(f.card), 0);
  EXPECT_EQ(f.card.Sector(12'596), fat);
  EXPECT_EQ(f.Le32At(14'490, 4), 0x0FFFFFFFu);  // the second FAT is reset
  EXPECT_EQ(f.Le32At(8'193, 488), 0xFFFFFFFFu);  // and so is FSInfo
}

// A failed read of the partition's first sector must not leave sector 0's bytes to be taken for a
// boot sector; the reset stops instead, and says so.
class FailingBootRead final : public SectorDevice {
 public:
  explicit FailingBootRead(MemoryCard& card) : card_(card) {}
  LibraryVariant Variant() const override { return card_.Variant(); }
  int IdentifyCard(CardIdentity& id) override { return card_.IdentifyCard(id); }
  int ReadSectors(uint8_t* b, uint32_t n, uint32_t s) override { return s == 8 ? 0x610 : card_.ReadSectors(b, n, s); }
  int WriteSectors(const uint8_t* b, uint32_t n, uint32_t s) override { return card_.WriteSectors(b, n, s); }
  int CheckCardPresent() override { return 0; }

 private:
  MemoryCard& card_;
};

TEST(Fat32Housekeeping, StopsWhenThePartitionCannotBeRead) {
  EngineFixture f(15'523'840);
  // Sector 0 made to look like a FAT32 boot sector of a partition at sector 8.
  uint8_t sector[512] = {};
  std::memcpy(sector + 82, "FAT32   ", 8);
  sector[14] = 1;          // reserved sectors
  sector[48] = 1;          // FSInfo sector
  sector[50] = 6;          // backup boot sector
  sector[454] = 8;         // first LBA
  sector[458] = 100;       // sector count
  sector[510] = 0x55, sector[511] = 0xAA;
  f.card.SetSector(0, sector);
  FailingBootRead card(f.card);
  f.card.ClearTransfers();
  EXPECT_EQ(ResetFat32Housekeeping(card), 0x610);
  EXPECT_FALSE(WroteAnything(f.card));
}

}  // namespace
}  // namespace cardwright
