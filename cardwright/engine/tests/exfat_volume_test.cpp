// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of exFAT volumes as the engine writes them, and the OEM parameters they carry on.
#include <gtest/gtest.h>

#include <cstring>

#include "cardwright/engine/exfat_records.h"
#include "cardwright/engine/oem_parameters.h"
#include "cardwright/engine/tests/engine_fixture.h"
#include "cardwright/engine/upcase_table.h"
#include "cardwright/engine/volume_serial.h"

namespace cardwright {
namespace {

constexpr uint32_t kCard64Gb = 124'735'488;
constexpr uint32_t kStart = 32'768;       // partition start = boundary unit
constexpr uint32_t kHeap = kStart + 32'768;  // cluster 2
constexpr uint32_t kCluster = 256;

const uint8_t kFlashGuid[16] = {0x46, 0x7E, 0x0C, 0x0A, 0x99, 0x33, 0x21, 0x40,
                                0x90, 0xC8, 0xFA, 0x6D, 0x38, 0x9C, 0x4B, 0xA2};

TEST(UpcaseTable, IsTheRecommendedCompressedTable) {
  uint32_t sum = 0;
  for (uint16_t entry : kUpcaseTable) {
    sum = ChecksumStep(sum, static_cast<uint8_t>(entry));
    sum = ChecksumStep(sum, static_cast<uint8_t>(entry >> 8));
  }
  EXPECT_EQ(sum, kUpcaseTableChecksum);
  EXPECT_EQ(kUpcaseTableBytes, 5'836u);
  // The runs of identity mappings, as index -> marker and count.
  const std::pair<std::size_t, uint16_t> markers[] = {{1'415, 0x17F6}, {2'449, 0x034B}, {2'477, 0x0746}, {2'725, 0xD21B}};
  for (const auto& [index, count] : markers) {
    EXPECT_EQ(kUpcaseTable[index], 0xFFFF);
    EXPECT_EQ(kUpcaseTable[index + 1], count);
  }
  EXPECT_EQ(kUpcaseTable[2'917], 0xFFFF);
  EXPECT_EQ(kUpcaseTable['a'], 'A');
}

class ExFat64Gb : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(f.Format(u"Photos"), EngineResult::TableReplaced); }
  EngineFixture f{kCard64Gb};
};

TEST_F(ExFat64Gb, BootSectorFields) {
  const auto b = f.card.Sector(kStart);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 3), (std::vector<uint8_t>{0xEB, 0x76, 0x90}));
  EXPECT_EQ(f.TextAt(kStart, 3, 8), "EXFAT   ");
  for (int i = 11; i < 64; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(f.Le32At(kStart, 64), kStart);
  EXPECT_EQ(f.Le32At(kStart, 68), 0u);
  EXPECT_EQ(f.Le32At(kStart, 72), 124'702'720u);
  EXPECT_EQ(f.Le32At(kStart, 80), 16'384u);
  EXPECT_EQ(f.Le32At(kStart, 84), 16'384u);
  EXPECT_EQ(f.Le32At(kStart, 88), 32'768u);
  EXPECT_EQ(f.Le32At(kStart, 92), 486'992u);
  EXPECT_EQ(f.Le32At(kStart, 96), 4u);
  EXPECT_EQ(f.Le32At(kStart, 100), VolumeSerialOf(DrawSerialBytes(EngineFixture::kSeconds)));
  EXPECT_EQ(f.Le16At(kStart, 104), 0x0100);
  EXPECT_EQ(f.Le16At(kStart, 106), 0);
  EXPECT_EQ(b[108], 9);
  EXPECT_EQ(b[109], 8);
  EXPECT_EQ(b[110], 1);
  EXPECT_EQ(b[111], 0x80);
  EXPECT_EQ(b[112], 0);  // 3 clusters of 486,992 in use
  for (int i = 120; i < 510; ++i) ASSERT_EQ(b[i], 0xF4) << i;
  EXPECT_EQ(f.Le16At(kStart, 510), 0xAA55);
}

TEST_F(ExFat64Gb, BackupRegionIsIdenticalAndTheChecksumCoversTheMainRegion) {
  uint32_t sum = 0;
  for (uint32_t s = 0; s < 11; ++s) {
    const auto bytes = f.card.Sector(kStart + s);
    for (std::size_t i = 0; i < 512; ++i) {
      if (s == 0 && (i == 106 || i == 107 || i == 112)) continue;
      sum = ChecksumStep(sum, bytes[i]);
    }
  }
  for (std::size_t k = 0; k < 128; ++k) ASSERT_EQ(f.Le32At(kStart + 11, 4 * k), sum) << k;
  for (uint32_t s = 0; s < 12; ++s) EXPECT_EQ(f.card.Sector(kStart + s), f.card.Sector(kStart + 12 + s)) << s;
  for (uint32_t s = 1; s <= 8; ++s) EXPECT_EQ(f.Le16At(kStart + s, 510), 0xAA55);
  EXPECT_EQ(f.card.Sector(kStart + 10), (std::array<uint8_t, 512>{}));
}

TEST_F(ExFat64Gb, NewCardGetsOneFlashParametersRecordWithHalfTheBoundaryUnit) {
  const auto oem = f.card.Sector(kStart + 9);
  EXPECT_TRUE(std::equal(kFlashGuid, kFlashGuid + 16, oem.begin()));
  EXPECT_EQ(f.Le32At(kStart + 9, 16), 32'768u * 256);  // 0x00800000: EraseBlockSize
  for (std::size_t i = 20; i < 512; ++i) ASSERT_EQ(oem[i], 0) << i;
}

TEST_F(ExFat64Gb, FatBitmapUpcaseAndRootDirectory) {
  const uint32_t fat = kStart + 16'384;
  EXPECT_EQ(f.Le32At(fat, 0), 0xFFFFFFF8u);
  for (std::size_t e = 1; e <= 4; ++e) EXPECT_EQ(f.Le32At(fat, 4 * e), 0xFFFFFFFFu) << e;
  EXPECT_EQ(f.Le32At(fat, 20), 0u);

  EXPECT_EQ(f.card.Sector(kHeap)[0], 0x07);  // clusters 2, 3 and 4
  EXPECT_EQ(f.card.Sector(kHeap)[1], 0x00);

  const uint32_t upcase = kHeap + kCluster;
  for (std::size_t k = 0; k < 12 * 256; ++k) {
    const uint16_t expected = k < kUpcaseTable.size() ? kUpcaseTable[k] : 0;
    ASSERT_EQ(f.Le16At(upcase + static_cast<uint32_t>(k / 256), 2 * (k % 256)), expected) << k;
  }

  const uint32_t root = kHeap + 2 * kCluster;
  const auto r = f.card.Sector(root);
  EXPECT_EQ(r[0], 0x83);
  EXPECT_EQ(r[1], 6);
  EXPECT_EQ(f.Le16At(root, 2), u'P');
  EXPECT_EQ(f.Le16At(root, 12), u's');  // exFAT keeps the case as typed
  EXPECT_EQ(f.lastLabel, u"Photos");
  EXPECT_EQ(r[32], 0x81);
  EXPECT_EQ(f.Le32At(root, 52), 2u);
  EXPECT_EQ(f.Le32At(root, 56), (486'993u + 6) / 8);
  EXPECT_EQ(r[64], 0x82);
  EXPECT_EQ(f.Le32At(root, 68), 0xE619D30Du);
  EXPECT_EQ(f.Le32At(root, 84), 3u);
  EXPECT_EQ(f.Le32At(root, 88), 5'836u);
  for (std::size_t i = 96; i < 512; ++i) ASSERT_EQ(r[i], 0) << i;
  // Nothing was written after the root directory's cluster.
  EXPECT_EQ(f.card.Transfers().back().firstSector + 64, root + kCluster);
}

TEST(ExFatRootDirectory, LabelLengths) {
  struct Case {
    std::u16string label;
    uint8_t count;
  };
  for (const Case& c : {Case{u"", 0}, Case{u"ElevenChars", 11}}) {
    EngineFixture f(kCard64Gb);
    ASSERT_EQ(f.Format(c.label), EngineResult::TableReplaced);
    const uint32_t root = kHeap + 2 * kCluster;
    EXPECT_EQ(f.card.Sector(root)[0], 0x83);
    EXPECT_EQ(f.card.Sector(root)[1], c.count);
  }
}

TEST(ExFatVolume, FatLengthOfAWholeBoundaryUnitLeavesAGapBeforeTheHeap) {
  EngineFixture f(67'108'864);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  const uint32_t start = 8'192, fat = start + 8'192, heap = start + 24'576;
  EXPECT_EQ(f.Le32At(fat, 0), 0xFFFFFFF8u);
  // Bitmap in clusters 2 to 5, up-case table in 6, root in 7: two chains.
  const uint32_t expected[] = {3, 4, 5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  for (std::size_t e = 0; e < 6; ++e) EXPECT_EQ(f.Le32At(fat, 4 * (e + 2)), expected[e]) << e + 2;
  EXPECT_EQ(f.card.Sector(heap)[0], 0x3F);  // six clusters in use
  EXPECT_EQ(f.card.Sector(heap + 5 * 64)[0], 0x83);
}

// The records of the volume a card held before are carried into the new one.
TEST(OemParameters, CarriedOverFromThePreviousExFatVolume) {
  EngineFixture f(kCard64Gb);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);

  OemParametersSector previous{};
  std::memcpy(previous.slots[1].guid, kFlashGuid, 16);
  previous.slots[1].values[0] = 0x11;  // first Flash Parameters record
  previous.slots[3].guid[0] = 0xAB;    // another parameter
  previous.slots[3].values[5] = 0x22;
  std::memcpy(previous.slots[5].guid, kFlashGuid, 16);  // a second one is dropped
  previous.slots[5].values[0] = 0x33;
  f.card.SetSector(kStart + 9, reinterpret_cast<const uint8_t*>(&previous));

  ASSERT_EQ(ReadExistingOemParameters(f.card, f.state.oemParameters), 1);
  ASSERT_EQ(f.state.oemParameters.Size(), 2u);
  ASSERT_EQ(f.Format(), EngineResult::Ok);

  const auto oem = f.card.Sector(kStart + 9);
  EXPECT_TRUE(std::equal(kFlashGuid, kFlashGuid + 16, oem.begin()));
  EXPECT_EQ(f.Le32At(kStart + 9, 16), 32'768u * 256);  // values replaced
  EXPECT_EQ(oem[48], 0xAB);
  EXPECT_EQ(oem[48 + 16 + 5], 0x22);
  for (std::size_t i = 96; i < 512; ++i) ASSERT_EQ(oem[i], 0) << i;
  EXPECT_EQ(f.card.Sector(kStart + 9), f.card.Sector(kStart + 21));
}

// A volume whose OEM parameters sector is all 0xFF (as other formatters leave it) carries no
// records: the new volume gets the Flash Parameters record alone.
TEST(OemParameters, SlotsOfAll0xFFAreEmpty) {
  EngineFixture f(kCard64Gb);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  std::array<uint8_t, 512> erased;
  erased.fill(0xFF);
  f.card.SetSector(kStart + 9, erased.data());

  ASSERT_EQ(ReadExistingOemParameters(f.card, f.state.oemParameters), 1);
  ASSERT_EQ(f.state.oemParameters.Size(), 1u);
  EXPECT_TRUE(f.state.oemParameters.HasFlashParameters());
  ASSERT_EQ(f.Format(), EngineResult::Ok);
  const auto oem = f.card.Sector(kStart + 9);
  EXPECT_TRUE(std::equal(kFlashGuid, kFlashGuid + 16, oem.begin()));
  for (std::size_t i = 48; i < 512; ++i) ASSERT_EQ(oem[i], 0) << i;
}

TEST(OemParameters, OnlyAnExFatVolumeIsRead) {
  EngineFixture fat(15'523'840);
  ASSERT_EQ(fat.Format(), EngineResult::TableReplaced);
  fat.state.oemParameters.Append(DefaultFlashParameters());
  EXPECT_EQ(ReadExistingOemParameters(fat.card, fat.state.oemParameters), 0);
  EXPECT_EQ(fat.state.oemParameters.Size(), 0u);

  EngineFixture exfat(kCard64Gb);
  ASSERT_EQ(exfat.Format(), EngineResult::TableReplaced);
  uint8_t boot[512];
  const auto sector = exfat.card.Sector(kStart);
  std::copy(sector.begin(), sector.end(), boot);
  boot[104] = 0x01;  // an unknown revision
  exfat.card.SetSector(kStart, boot);
  EXPECT_EQ(ReadExistingOemParameters(exfat.card, exfat.state.oemParameters), 0);

  EngineFixture blank(kCard64Gb);
  EXPECT_EQ(ReadExistingOemParameters(blank.card, blank.state.oemParameters), 0);
}

TEST(OemParameters, ListHoldsTenRecordsAtMost) {
  OemParameterList list;
  OemParameterRecord record{};
  for (uint8_t i = 1; i <= 12; ++i) {
    record.guid[0] = i;
    list.Append(record);
  }
  EXPECT_EQ(list.Size(), 10u);
  EXPECT_EQ(list[9].guid[0], 10);
  EXPECT_FALSE(list.HasFlashParameters());
}

}  // namespace
}  // namespace cardwright
