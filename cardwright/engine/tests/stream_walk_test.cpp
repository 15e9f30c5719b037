// SPDX-License-Identifier: GPL-3.0-or-later
// What a format pass puts on the card, seen as the sequence of transfers a recording card receives.
#include <gtest/gtest.h>

#include <vector>

#include "cardwright/engine/tests/engine_fixture.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright {
namespace {

using Op = MemoryCard::Op;
using Transfer = MemoryCard::Transfer;

// The sector after the root directory, which is where the writers stop.
uint32_t RootEnd(uint32_t userSectors, uint32_t protectedSectors) {
  MemoryCard card(userSectors, protectedSectors);
  PlannedVolume plan = PlanVolume(card, false, nullptr);
  VolumeLayout& l = plan.layout;
  if (l.fsKind == FileSystemKind::ExFat) {
    PlaceExFatSystemObjects(l);
    return l.partitionStart + l.systemSectors + (l.rootCluster - 1) * l.sectorsPerCluster;
  }
  const uint32_t rootSectors = l.fsKind == FileSystemKind::Fat32 ? l.sectorsPerCluster : 32;
  return l.partitionStart + l.reservedSectors + 2 * l.fatSectors + rootSectors;
}

class StreamWalk : public ::testing::TestWithParam<uint32_t> {};

// Every sector from 0 to the end of the root directory is written exactly once, in ascending whole
// chunks, and nothing beyond the chunk that holds the root directory's end; the verify pass only reads
// the partition table.
TEST_P(StreamWalk, WritesEveryChunkThroughTheRootDirectoryOnceInOrder) {
  const uint32_t userSectors = GetParam();
  EngineFixture f(userSectors);
  ASSERT_EQ(f.Format(u"WALK"), EngineResult::TableReplaced);

  const std::vector<Transfer>& transfers = f.card.Transfers();
  ASSERT_GE(transfers.size(), 4u);
  EXPECT_EQ(transfers[0], (Transfer{Op::Identify, 0, 0}));
  EXPECT_EQ(transfers[1], (Transfer{Op::Read, 0, 1}));
  EXPECT_EQ(transfers[2], (Transfer{Op::Identify, 0, 0}));

  uint32_t next = 0;
  for (std::size_t i = 3; i < transfers.size(); ++i) {
    const Transfer& t = transfers[i];
    if (t.op == Op::CheckPresent) continue;
    ASSERT_EQ(t.op, Op::Write) << i;
    ASSERT_EQ(t.firstSector, next) << i;
    ASSERT_EQ(t.count, kChunkSectors) << i;
    next += kChunkSectors;
  }
  const uint32_t rootEnd = RootEnd(userSectors, 0);
  EXPECT_EQ(next, (rootEnd + kChunkSectors - 1) / kChunkSectors * kChunkSectors);
}

INSTANTIATE_TEST_SUITE_P(Capacities, StreamWalk,
                         ::testing::Values(8'192u, 125'440u, 131'072u, 1'984'000u, 3'862'528u, 15'523'840u,
                                           62'333'952u, 67'108'864u, 124'735'488u, 3'000'000'000u,
                                           0xFFFFFFFFu));

TEST(StreamWalk, Fat16CardOf3862528Sectors) {
  EngineFixture f(3'862'528);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  std::vector<uint32_t> writes;
  for (const Transfer& t : f.card.Transfers()) {
    if (t.op == Op::Write) writes.push_back(t.firstSector / kChunkSectors);
  }
  // MBR; zeros; boot sector and first FAT sector; zeros; second FAT; zeros; root directory.
  EXPECT_EQ(writes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Each flush asks the card first; the zero chunks between structures do not.
  std::vector<uint32_t> checkedBefore;
  const auto& t = f.card.Transfers();
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].op == Op::Write && t[i - 1].op == Op::CheckPresent) checkedBefore.push_back(t[i].firstSector / 64);
  }
  EXPECT_EQ(checkedBefore, (std::vector<uint32_t>{0, 2, 5, 9}));
}

TEST(StreamWalk, SmallCardIsOneWriteByTheRootDirectoryWriter) {
  EngineFixture f(8'192);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  std::vector<Transfer> writes;
  for (const Transfer& t : f.card.Transfers()) {
    if (t.op == Op::Write) writes.push_back(t);
  }
  EXPECT_EQ(writes, (std::vector<Transfer>{{Op::Write, 0, 64}}));
}

TEST(StreamWalk, Fat32FirstPartitionChunks) {
  EngineFixture f(15'523'840);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  // Chunk 0 holds the MBR, then zero chunks up to the partition at 8,192.
  EXPECT_EQ(f.card.Sector(0)[510], 0x55);
  for (uint32_t s = 1; s < 8'192; s += 97) ASSERT_EQ(f.card.Sector(s), (std::array<uint8_t, 512>{})) << s;
  for (uint32_t s = 8'192; s < 12'596; ++s) {
    const bool structure = s == 8'192 || s == 8'193 || s == 8'194 || s == 8'198 || s == 8'199 || s == 8'200;
    ASSERT_EQ(f.card.Sector(s) != (std::array<uint8_t, 512>{}), structure) << s;
  }
  EXPECT_EQ(f.card.Sector(12'596)[0], 0xF8);
  EXPECT_EQ(f.card.Sector(12'596 + 1'894)[0], 0xF8);
}

}  // namespace
}  // namespace cardwright
