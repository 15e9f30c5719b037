// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/partition_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cardwright/device/memory_card.h"
#include "cardwright/engine/volume_driver.h"

namespace cardwright {
namespace {

std::vector<uint8_t> Chs(uint32_t sector, uint32_t heads, uint32_t sectorsPerTrack) {
  uint8_t chs[3];
  EncodeChs(sector, heads, sectorsPerTrack, chs);
  return {chs[0], chs[1], chs[2]};
}

TEST(Chs, EncodesCylinderHighBitsIntoTheSectorByte) {
  EXPECT_EQ(Chs(135, 64, 63), (std::vector<uint8_t>{0x02, 0x0A, 0x00}));
  EXPECT_EQ(Chs(3'862'527, 64, 63), (std::vector<uint8_t>{0x3D, 0xFD, 0xBD}));  // cylinder 957
  EXPECT_EQ(Chs(32'768, 255, 63), (std::vector<uint8_t>{0x0A, 0x09, 0x02}));
  EXPECT_EQ(Chs(kChsLimit - 1, 255, 63), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}));  // the last addressable
  EXPECT_EQ(Chs(kChsLimit, 255, 63), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}));
  EXPECT_EQ(Chs(124'735'487, 255, 63), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}));
}

TEST(PartitionType, FollowsKindAndSize) {
  struct Row {
    FileSystemKind kind;
    uint32_t end, sectors;
    uint8_t type;
  };
  const Row rows[] = {
      {FileSystemKind::ExFat, 124'735'488, 124'702'720, 0x07},
      {FileSystemKind::Fat32, 16'450'560, 16'442'368, 0x0B},
      {FileSystemKind::Fat32, 16'450'561, 16'442'369, 0x0C},
      {FileSystemKind::Fat12, 8'192, 8'165, 0x01},
      {FileSystemKind::Fat16, 32'719, 32'679, 0x01},
      {FileSystemKind::Fat12, 32'720, 32'680, 0x04},  // type follows size, not entry width
      {FileSystemKind::Fat16, 65'599, 65'535, 0x04},
      {FileSystemKind::Fat12, 130'784, 65'536, 0x06},
      {FileSystemKind::Fat16, 3'862'528, 3'862'393, 0x06},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PartitionType(row.kind, row.end, row.sectors), row.type) << row.sectors;
  }
}

TEST(MasterBootRecord, OneEntryAndTheSignature) {
  VolumeLayout layout{};
  layout.fsKind = FileSystemKind::Fat16;
  layout.partitionStart = 135;
  layout.heads = 64;
  layout.sectorsPerTrack = 63;
  const MasterBootRecord mbr = BuildMasterBootRecord(layout, 3'862'528);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&mbr);
  const std::vector<uint8_t> entry(bytes + 446, bytes + 462);
  EXPECT_EQ(entry, (std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x00, 0x06, 0x3D, 0xFD, 0xBD,  //
                                         0x87, 0x00, 0x00, 0x00, 0x79, 0xEF, 0x3A, 0x00}));
  for (int i = 0; i < 446; ++i) ASSERT_EQ(bytes[i], 0) << i;
  for (int i = 462; i < 510; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[510], 0x55);
  EXPECT_EQ(bytes[511], 0xAA);
}

// The verify pass compares the first entry and wants the other three empty; boot code and signature
// do not matter.
TEST(VerifyPass, ComparesTheEntriesOnly) {
  VolumeLayout layout{};
  layout.fsKind = FileSystemKind::Fat16;
  layout.partitionStart = 135;
  layout.heads = 64;
  layout.sectorsPerTrack = 63;
  layout.verifyOnly = 1;
  MasterBootRecord mbr = BuildMasterBootRecord(layout, 3'862'528);

  struct Case {
    const char* what;
    std::size_t offset;
    uint8_t value;
    int expected;
  };
  const Case cases[] = {
      {"identical", 0, 0, 0},
      {"boot code", 10, 0x33, 0},
      {"signature", 511, 0x00, 0},
      {"second entry", 462 + 4, 0x0C, 1},
      {"fourth entry", 509, 0x01, 1},
      {"type", 450, 0x0B, 1},
      {"active flag", 446, 0x80, 1},
      {"sector count", 458, 0x00, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryCard card(3'862'528);
    uint8_t sector[512];
    std::memcpy(sector, &mbr, 512);
    if (c.offset != 0) sector[c.offset] = c.value;
    card.SetSector(0, sector);
    card.ClearTransfers();
    uint8_t buffer[kChunkBytes] = {};
    SectorStream stream(card, nullptr, buffer, layout, 3'862'528);
    EXPECT_EQ(WritePartitionTable(stream, layout, 3'862'528), c.expected);
    EXPECT_EQ(card.Transfers(), (std::vector<MemoryCard::Transfer>{{MemoryCard::Op::Read, 0, 1}}));
  }
}

TEST(VerifyPass, AFailedReadPassesItsStatusUp) {
  MemoryCard card(8'192);
  card.Faults().failReads = true;
  VolumeLayout layout{};
  layout.verifyOnly = 1;
  layout.heads = 2;
  layout.sectorsPerTrack = 16;
  uint8_t buffer[kChunkBytes] = {};
  SectorStream stream(card, nullptr, buffer, layout, 8'192);
  EXPECT_EQ(WritePartitionTable(stream, layout, 8'192), 0x610);
}

}  // namespace
}  // namespace cardwright
