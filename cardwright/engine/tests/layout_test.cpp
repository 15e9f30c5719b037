// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>

#include "cardwright/device/memory_card.h"
#include "cardwright/engine/card_geometry.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright {
namespace {

TEST(CapacityTables, EveryRowAtItsBoundsAndBeyond) {
  struct Row {
    uint64_t total;
    uint32_t heads, sectorsPerTrack, sectorsPerCluster, boundaryUnit;
  };
  const Row rows[] = {
      {1, 2, 16, 16, 16},
      {4'096, 2, 16, 16, 16},
      {4'097, 2, 32, 16, 16},
      {16'384, 2, 32, 16, 16},
      {16'385, 2, 32, 32, 32},
      {32'768, 2, 32, 32, 32},
      {32'769, 4, 32, 32, 32},
      {65'536, 4, 32, 32, 32},
      {131'072, 8, 32, 32, 32},
      {131'073, 8, 32, 32, 64},
      {262'144, 8, 32, 32, 64},
      {262'145, 16, 32, 32, 64},
      {524'288, 16, 32, 32, 64},
      {524'289, 16, 63, 32, 128},
      {1'032'192, 16, 63, 32, 128},
      {1'032'193, 32, 63, 32, 128},
      {2'064'384, 32, 63, 32, 128},
      {2'097'152, 64, 63, 32, 128},
      {2'097'153, 64, 63, 64, 128},
      {4'128'768, 64, 63, 64, 128},
      {4'194'304, 128, 63, 64, 128},
      {4'194'305, 128, 63, 64, 8'192},
      {8'257'536, 128, 63, 64, 8'192},
      {8'257'537, 255, 63, 64, 8'192},
      {67'108'864, 255, 63, 64, 8'192},
      {67'108'865, 255, 63, 256, 32'768},
      {268'435'456, 255, 63, 256, 32'768},
      {268'435'457, 255, 63, 512, 65'536},
      {1'073'741'824, 255, 63, 512, 65'536},
      {1'073'741'825, 255, 63, 1'024, 131'072},
      {0xFFFFFFFFull + 0xFFFFFFFFull, 255, 63, 1'024, 131'072},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.total);
    const CardGeometry geometry = GeometryFor(row.total);
    EXPECT_EQ(geometry.heads, row.heads);
    EXPECT_EQ(geometry.sectorsPerTrack, row.sectorsPerTrack);
    EXPECT_EQ(SectorsPerClusterFor(row.total), row.sectorsPerCluster);
    EXPECT_EQ(BoundaryUnitFor(row.total), row.boundaryUnit);
  }
}

TEST(CapacityTables, ThresholdsOfTwoBoundaryUnits) {
  const FatThresholds small = ThresholdsFor(32);
  EXPECT_EQ(small.fat12Max, 130'784u);
  EXPECT_EQ(small.fat16Min, 130'848u);
  const FatThresholds large = ThresholdsFor(128);
  EXPECT_EQ(large.fat16Max, 4'194'304u);
  EXPECT_EQ(large.fat32Min, 4'194'880u);
}

struct Computed {
  int result;
  uint32_t n;
  VolumeLayout layout;
};

Computed Compute(uint32_t userSectors, uint32_t protectedSectors = 0) {
  Computed c{0, userSectors, {}};
  ApplyCapacityTables(c.layout, uint64_t{userSectors} + protectedSectors);
  c.result = ComputeVolumeLayout(c.n, c.layout);
  return c;
}

TEST(FatLayout, WorkedExamples) {
  struct Row {
    uint32_t n;
    FileSystemKind kind;
    uint32_t spc, bu, partitionStart, reserved, fat, system, maxCluster;
  };
  const Row rows[] = {
      {8'192, FileSystemKind::Fat12, 16, 16, 27, 1, 2, 37, 509},
      {125'440, FileSystemKind::Fat12, 32, 32, 39, 1, 12, 57, 3'918},
      {131'072, FileSystemKind::Fat16, 32, 32, 63, 1, 16, 65, 4'093},
      {1'984'000, FileSystemKind::Fat16, 32, 128, 249, 1, 243, 519, 61'977},
      {3'862'528, FileSystemKind::Fat16, 64, 128, 135, 1, 236, 505, 60'343},
      {15'523'840, FileSystemKind::Fat32, 64, 8'192, 8'192, 4'404, 1'894, 8'192, 242'305},
      {62'333'952, FileSystemKind::Fat32, 64, 8'192, 8'192, 1'170, 7'607, 16'384, 973'585},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    const Computed c = Compute(row.n);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.n, row.n);
    EXPECT_EQ(c.layout.fsKind, row.kind);
    EXPECT_EQ(c.layout.sectorsPerCluster, row.spc);
    EXPECT_EQ(c.layout.boundaryUnit, row.bu);
    EXPECT_EQ(c.layout.partitionStart, row.partitionStart);
    EXPECT_EQ(c.layout.reservedSectors, row.reserved);
    EXPECT_EQ(c.layout.fatSectors, row.fat);
    EXPECT_EQ(c.layout.systemSectors, row.system);
    EXPECT_EQ(c.layout.maxCluster, row.maxCluster);
  }
}

TEST(FatLayout, SizesBetweenTwoFileSystemsAreLoweredToTheSmallerOnesLargest) {
  const Computed fat12 = Compute(130'800);  // between T12max and T16min for BU 32
  ASSERT_EQ(fat12.result, 0);
  EXPECT_EQ(fat12.layout.fsKind, FileSystemKind::Fat12);
  EXPECT_EQ(fat12.n, 130'784u);

  // Between T16max and T32min only with a boundary unit the refused band does not cover.
  const Computed fat16 = Compute(4'324'650, 300'000'000);
  EXPECT_EQ(fat16.layout.fsKind, FileSystemKind::Fat16);
  EXPECT_EQ(fat16.n, ThresholdsFor(65'536).fat16Max);
}

TEST(ExFatLayout, WorkedExamples) {
  struct Row {
    uint32_t n, protectedSectors, spc, bu, fatOffset, fatLength, heapOffset, clusterCount, upcase, root;
  };
  const Row rows[] = {
      {67'108'864, 0, 64, 8'192, 8'192, 8'192, 24'576, 1'048'064, 6, 7},
      {67'108'864, 100'000, 256, 32'768, 16'384, 16'384, 32'768, 261'888, 3, 4},
      {124'735'488, 0, 256, 32'768, 16'384, 16'384, 32'768, 486'992, 3, 4},
      {499'712'000, 0, 512, 65'536, 32'768, 32'768, 65'536, 975'744, 3, 4},
      {3'000'000'000u, 0, 1'024, 131'072, 65'536, 65'536, 131'072, 2'929'431, 3, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    Computed c = Compute(row.n, row.protectedSectors);
    ASSERT_EQ(c.result, 0);
    PlaceExFatSystemObjects(c.layout);
    EXPECT_EQ(c.layout.fsKind, FileSystemKind::ExFat);
    EXPECT_EQ(c.n, row.n);
    EXPECT_EQ(c.layout.sectorsPerCluster, row.spc);
    EXPECT_EQ(c.layout.partitionStart, row.bu);
    EXPECT_EQ(c.layout.reservedSectors, row.fatOffset);
    EXPECT_EQ(c.layout.fatSectors, row.fatLength);
    EXPECT_EQ(c.layout.systemSectors, row.heapOffset);
    EXPECT_EQ(c.layout.maxCluster - 1, row.clusterCount);
    EXPECT_EQ(c.layout.bitmapCluster, 2u);
    EXPECT_EQ(c.layout.upcaseCluster, row.upcase);
    EXPECT_EQ(c.layout.rootCluster, row.root);
    EXPECT_EQ(c.layout.upcaseBytes, 5'836u);
  }
}

TEST(ExFatLayout, JustBelow32GbIsFat32WhateverTheProtectedArea) {
  EXPECT_EQ(Compute(67'108'863).layout.fsKind, FileSystemKind::Fat32);
  EXPECT_EQ(Compute(67'108'863, 1'000'000).layout.fsKind, FileSystemKind::Fat32);
}

// A protected area large enough to lift the cluster size past what a FAT boot sector holds.
TEST(FatLayout, LargeProtectedAreaGivesFat32The64SectorCluster) {
  const Computed c = Compute(62'333'952, 10'000'000);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.layout.fsKind, FileSystemKind::Fat32);
  EXPECT_EQ(c.layout.sectorsPerCluster, 64u);
  EXPECT_EQ(c.layout.clusterBytes, 32'768u);
  EXPECT_EQ(c.layout.boundaryUnit, 32'768u);
  EXPECT_EQ((c.layout.partitionStart + c.layout.systemSectors) % c.layout.boundaryUnit, 0u);
}

TEST(FatLayout, RefusesLayoutsOtherSystemsWouldReadAsAnotherFatType) {
  // 64-sector clusters from a 1 GB protected area leave a FAT16 volume too few clusters for FAT16.
  EXPECT_EQ(Compute(200'000, 2'000'000).result, 1);
  // A 1 TB protected area pushes the FAT32 reserved area past its 16-bit field.
  EXPECT_EQ(Compute(40'000'000, 2'000'000'000).result, 1);
}

TEST(FatLayout, CardsTooSmallForASystemAreaAreRefused) {
  for (uint32_t n : {1u, 2u, 16u, 37u, 50u}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Compute(n).result, 1);
  }
}

// Properties every successful layout keeps, over capacities from a few sectors to the 32-bit limit.
TEST(LayoutProperties, HoldForRandomCapacities) {
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<uint32_t> anySize(1, 0xFFFFFFFF);
  std::uniform_int_distribution<uint32_t> smallSize(1, 9'000'000);
  std::uniform_int_distribution<uint32_t> protectedSize(0, 200'000);
  for (int i = 0; i < 20'000; ++i) {
    const uint32_t n = i % 2 ? anySize(random) : smallSize(random);
    if (n >= kRefusedBandFirst && n <= kRefusedBandLast) continue;
    const uint32_t protectedSectors = i % 3 == 0 ? protectedSize(random) : 0;
    Computed c = Compute(n, protectedSectors);
    SCOPED_TRACE(testing::Message() << "n=" << n << " protected=" << protectedSectors);
    const VolumeLayout& l = c.layout;
    if (c.result != 0) {
      // Only tiny cards have no layout without a protected area.
      EXPECT_LT(n, 200u);
      continue;
    }
    EXPECT_LE(c.n, n);
    EXPECT_EQ((l.partitionStart + l.systemSectors) % l.boundaryUnit, 0u);
    EXPECT_GE(l.partitionStart, l.boundaryUnit);
    EXPECT_GE(c.n, l.partitionStart + l.systemSectors + (l.maxCluster - 1) * l.sectorsPerCluster);
    const uint32_t clusters = l.maxCluster - 1;
    switch (l.fsKind) {
      case FileSystemKind::Fat12:
        EXPECT_EQ(l.fatSectors, ((l.maxCluster + 1) * 12 + 4095) / 4096);
        EXPECT_LE(clusters, 4'084u);
        break;
      case FileSystemKind::Fat16:
        EXPECT_EQ(l.fatSectors, ((l.maxCluster + 1) * 16 + 4095) / 4096);
        EXPECT_GE(clusters, 4'085u);
        EXPECT_LE(clusters, 65'524u);
        break;
      case FileSystemKind::Fat32:
        EXPECT_EQ(l.fatSectors, (l.maxCluster + 128) / 128);
        EXPECT_GE(clusters, 65'525u);
        EXPECT_GE(l.reservedSectors, 9u);
        EXPECT_LE(l.sectorsPerCluster, 64u);
        break;
      case FileSystemKind::ExFat:
        EXPECT_EQ(l.partitionStart, l.boundaryUnit);
        EXPECT_GE(l.reservedSectors, 24u);
        EXPECT_LE(l.reservedSectors + l.fatSectors, l.systemSectors);
        EXPECT_GE(l.fatSectors * 128, l.maxCluster + 1);
        PlaceExFatSystemObjects(c.layout);
        EXPECT_LT(c.layout.rootCluster, 128u);  // the FAT's chains fit its first sector
        break;
      default:
        ADD_FAILURE();
    }
  }
}

TEST(CardQuery, RefusedBandAndStatusesPassUp) {
  for (uint32_t user : {kRefusedBandFirst, 4'194'304u, kRefusedBandLast}) {
    MemoryCard card(user);
    VolumeLayout layout;
    uint32_t userSectors = 0;
    uint64_t total = 0;
    EXPECT_EQ(QueryCardGeometry(card, userSectors, total, layout, false), 1);
  }
  MemoryCard below(kRefusedBandFirst - 1), above(kRefusedBandLast + 1);
  for (MemoryCard* card : {&below, &above}) {
    VolumeLayout layout;
    uint32_t userSectors = 0;
    uint64_t total = 0;
    EXPECT_EQ(QueryCardGeometry(*card, userSectors, total, layout, false), 0);
  }
  MemoryCard silent(8'192);
  silent.Faults().identifyStatus = 0x1234;
  VolumeLayout layout;
  uint32_t userSectors = 0;
  uint64_t total = 0;
  EXPECT_EQ(QueryCardGeometry(silent, userSectors, total, layout, false), 0x1234);
}

TEST(CardQuery, AdjustmentRoundsToWholeCylindersKeepingTheGeometry) {
  MemoryCard card(1'984'000, 1'000);
  VolumeLayout layout;
  uint32_t userSectors = 0;
  uint64_t total = 0;
  ASSERT_EQ(QueryCardGeometry(card, userSectors, total, layout, true), 0);
  EXPECT_EQ(layout.heads, 32u);
  EXPECT_EQ(layout.sectorsPerTrack, 63u);
  EXPECT_EQ(userSectors, 1'983'744u);
  EXPECT_EQ(total, 1'984'000u + 1'000 - 256);

  MemoryCard huge(0xFFFFFFFF, 0xFFFFFFFF);
  ASSERT_EQ(QueryCardGeometry(huge, userSectors, total, layout, true), 0);
  EXPECT_EQ(userSectors, 0xFFFFFFFFu / 16'065 * 16'065);
  EXPECT_EQ(total, 0x1FFFFFFFEull - (0xFFFFFFFFull - userSectors));
}

TEST(ChunkNumbers, Fat32SpreadsTheBootRegionOtherKindsShareTheBootChunk) {
  VolumeLayout fat32{};
  fat32.fsKind = FileSystemKind::Fat32;
  fat32.partitionStart = 8'190;
  fat32.reservedSectors = 4'406;
  fat32.fatSectors = 1'894;
  FillChunkNumbers(fat32);
  EXPECT_EQ(fat32.bootChunk, 127u);
  EXPECT_EQ(fat32.fsInfoChunk, 127u);
  EXPECT_EQ(fat32.thirdBootChunk, 128u);
  EXPECT_EQ(fat32.backupBootChunk, 128u);
  EXPECT_EQ(fat32.backupThirdChunk, 128u);
  EXPECT_EQ(fat32.fat1Chunk, (8'190u + 4'406) / 64);
  EXPECT_EQ(fat32.fat2Chunk, (8'190u + 4'406 + 1'894) / 64);
  EXPECT_EQ(fat32.rootChunk, (8'190u + 4'406 + 2 * 1'894) / 64);

  VolumeLayout fat16 = fat32;
  fat16.fsKind = FileSystemKind::Fat16;
  FillChunkNumbers(fat16);
  EXPECT_EQ(fat16.backupThirdChunk, 127u);
}

}  // namespace
}  // namespace cardwright
