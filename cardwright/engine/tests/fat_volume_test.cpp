// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of FAT12, FAT16 and FAT32 volumes as the engine writes them.
#include <gtest/gtest.h>

#include "cardwright/engine/tests/engine_fixture.h"
#include "cardwright/engine/volume_serial.h"

namespace cardwright {
namespace {

const std::array<uint8_t, 4> kSerial = DrawSerialBytes(EngineFixture::kSeconds);

TEST(FatBootSector, Fat16CardOf3862528Sectors) {
  EngineFixture f(3'862'528);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  const uint32_t boot = 135;
  const auto bytes = f.card.Sector(boot);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), (std::vector<uint8_t>{0xEB, 0x00, 0x90}));
  EXPECT_EQ(f.TextAt(boot, 3, 8), "        ");
  EXPECT_EQ(f.Le16At(boot, 11), 512);
  EXPECT_EQ(bytes[13], 64);
  EXPECT_EQ(f.Le16At(boot, 14), 1);
  EXPECT_EQ(bytes[16], 2);
  EXPECT_EQ(f.Le16At(boot, 17), 512);
  EXPECT_EQ(f.Le16At(boot, 19), 0);
  EXPECT_EQ(bytes[21], 0xF8);
  EXPECT_EQ(f.Le16At(boot, 22), 236);
  EXPECT_EQ(f.Le16At(boot, 24), 63);
  EXPECT_EQ(f.Le16At(boot, 26), 64);
  EXPECT_EQ(f.Le32At(boot, 28), 135u);
  EXPECT_EQ(f.Le32At(boot, 32), 3'862'393u);
  EXPECT_EQ(bytes[36], 0x80);
  EXPECT_EQ(bytes[38], 0x29);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 39, bytes.begin() + 43),
            std::vector<uint8_t>(kSerial.begin(), kSerial.end()));
  EXPECT_EQ(f.TextAt(boot, 43, 11), "NO NAME    ");
  EXPECT_EQ(f.TextAt(boot, 54, 8), "FAT16   ");
  EXPECT_EQ(bytes[510], 0x55);
  EXPECT_EQ(bytes[511], 0xAA);

  for (uint32_t fat : {136u, 372u}) {
    EXPECT_EQ(f.Le32At(fat, 0), 0xFFFFFFF8u);
    EXPECT_EQ(f.Le32At(fat, 4), 0u);
  }
  EXPECT_EQ(f.card.NonZeroSectors(), 4u);  // MBR, boot sector, two FAT sectors: no label, no root entry
}

TEST(FatBootSector, SmallPartitionSizeGoesIntoTheSixteenBitField) {
  EngineFixture f(8'192);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  EXPECT_EQ(f.Le16At(27, 19), 8'165);
  EXPECT_EQ(f.Le32At(27, 32), 0u);
  EXPECT_EQ(f.TextAt(27, 54, 8), "FAT12   ");
  EXPECT_EQ(f.Le32At(28, 0) & 0xFFFFFF, 0xFFFFF8u);  // FAT12 media entry and entry 1
  EXPECT_EQ(f.card.Sector(28)[3], 0);
}

TEST(Fat32Volume, BootRegionCopiesShareTheSerialAndFsInfoHoldsNoCount) {
  EngineFixture f(15'523'840);
  ASSERT_EQ(f.Format(), EngineResult::TableReplaced);
  const uint32_t start = 8'192;
  EXPECT_EQ(f.card.Sector(start), f.card.Sector(start + 6));
  EXPECT_EQ(f.card.Sector(start + 1), f.card.Sector(start + 7));
  EXPECT_EQ(f.card.Sector(start + 2), f.card.Sector(start + 8));

  EXPECT_EQ(f.Le16At(start, 14), 4'404);
  EXPECT_EQ(f.Le32At(start, 32), 15'523'840u - 8'192);
  EXPECT_EQ(f.Le32At(start, 36), 1'894u);
  EXPECT_EQ(f.Le32At(start, 44), 2u);
  EXPECT_EQ(f.Le16At(start, 48), 1);
  EXPECT_EQ(f.Le16At(start, 50), 6);
  EXPECT_EQ(f.Le32At(start, 67), VolumeSerialOf(kSerial));
  EXPECT_EQ(f.card.Sector(start)[67], kSerial[3]);
  EXPECT_EQ(f.TextAt(start, 71, 11), "NO NAME    ");
  EXPECT_EQ(f.TextAt(start, 82, 8), "FAT32   ");

  EXPECT_EQ(f.TextAt(start + 1, 0, 4), "RRaA");
  EXPECT_EQ(f.TextAt(start + 1, 484, 4), "rrAa");
  EXPECT_EQ(f.Le32At(start + 1, 488), 0xFFFFFFFFu);
  EXPECT_EQ(f.Le32At(start + 1, 492), 0xFFFFFFFFu);
  EXPECT_EQ(f.Le16At(start + 2, 510), 0xAA55);

  for (uint32_t fat : {12'596u, 12'596u + 1'894}) {
    EXPECT_EQ(f.Le32At(fat, 0), 0x0FFFFFF8u);
    EXPECT_EQ(f.Le32At(fat, 4), 0x0FFFFFFFu);
    EXPECT_EQ(f.Le32At(fat, 8), 0x0FFFFFFFu);
  }
}

TEST(FatRootDirectory, LabelEntryInCapitalsWithTheTimeOfWriting) {
  EngineFixture f(15'523'840);
  ASSERT_EQ(f.Format(u"card"), EngineResult::TableReplaced);
  EXPECT_EQ(f.lastLabel, u"CARD");
  const uint32_t root = 16'384;  // the data area starts with cluster 2
  EXPECT_EQ(f.TextAt(root, 0, 11), "CARD       ");
  EXPECT_EQ(f.card.Sector(root)[11], 0x08);
  EXPECT_EQ(f.Le16At(root, 22), 9 * 2048 + 30 * 32 + 42 / 2);
  EXPECT_EQ(f.Le16At(root, 24), (2026 - 1980) * 512 + 12 * 32 + 15);
  EXPECT_EQ(f.TextAt(root, 32, 32), std::string(32, '\0'));
  EXPECT_EQ(f.TextAt(8'192, 71, 11), "NO NAME    ");  // the boot sector keeps no label
}

TEST(FatRootDirectory, FirstByteE5IsStoredAs05) {
  EngineFixture f(3'862'528);
  ASSERT_EQ(f.Format(u"\u03C3ab"), EngineResult::TableReplaced);  // sigma is 0xE5 in the OEM code page
  EXPECT_EQ(f.TextAt(608, 0, 11), "\x05" "AB        ");
  EXPECT_EQ(f.lastLabel, u"\u0005AB");
}

}  // namespace
}  // namespace cardwright
