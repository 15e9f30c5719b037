// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/free_space.h"

#include <gtest/gtest.h>

#include "cardwright/engine/tests/engine_fixture.h"

namespace cardwright {
namespace {

using Op = MemoryCard::Op;

// The free space of a volume the engine has just written: no write of the format reaches into it,
// it starts right after the last structure and ends with the last whole cluster of the volume, which
// ends at sector n.
TEST(FreshVolumeFreeSpace, HoldsNothingTheFormatWrote) {
  struct Case {
    const char* what;
    uint32_t sectors;
    FileSystemKind kind;
    uint32_t clustersInUse;
  };
  const Case cases[] = {
      {"FAT12, 8 MB", 16'384, FileSystemKind::Fat12, 0},
      {"FAT16, 256 MB", 524'288, FileSystemKind::Fat16, 0},
      {"FAT32, 8 GB", 15'523'840, FileSystemKind::Fat32, 1},
      {"exFAT, 64 GB", 124'735'488, FileSystemKind::ExFat, 3},
  };
  for (const Case& c : cases) {
    EngineFixture f(c.sectors);
    ASSERT_EQ(f.Format(u"CARD"), EngineResult::TableReplaced) << c.what;
    const PlannedVolume plan = PlanVolume(f.card, false, nullptr);
    ASSERT_EQ(plan.layout.fsKind, c.kind) << c.what;
    const SectorSpan free = FreshVolumeFreeSpace(plan.layout);
    const uint32_t cluster = plan.layout.sectorsPerCluster;
    EXPECT_EQ(free.first, DataAreaStart(plan.layout) + c.clustersInUse * cluster) << c.what;
    EXPECT_LE(free.end, plan.n) << c.what;
    EXPECT_GT(free.end + cluster, plan.n) << c.what;
    for (const MemoryCard::Transfer& t : f.card.Transfers()) {
      if (t.op != Op::Write) continue;
      EXPECT_TRUE(t.firstSector + t.count <= free.first || t.firstSector >= free.end)
          << c.what << ": a write at " << t.firstSector;
    }
  }
}

TEST(FreshVolumeFreeSpace, NoneWithoutAVolume) {
  const SectorSpan none = FreshVolumeFreeSpace(VolumeLayout{});
  EXPECT_EQ(none.first, none.end);
}

}  // namespace
}  // namespace cardwright
