// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/volume_layout.h"

#include "cardwright/engine/fat_records.h"
#include "cardwright/engine/upcase_table.h"

namespace cardwright {
namespace {

// Tables are searched for the first row whose bound the total size does not exceed; a size beyond
// every bound takes the last row.
template <typename Row, std::size_t Size>
const Row& RowFor(const Row (&rows)[Size], uint64_t totalSectors) {
  for (const Row& row : rows) {
    if (totalSectors <= row.atMost) return row;
  }
  return rows[Size - 1];
}

struct GeometryRow {
  uint64_t atMost;
  CardGeometry geometry;
};
constexpr GeometryRow kGeometryTable[] = {
    {4'096, {2, 16}},        {32'768, {2, 32}},       {65'536, {4, 32}},
    {262'144, {8, 32}},      {524'288, {16, 32}},     {1'032'192, {16, 63}},
    {2'064'384, {32, 63}},   {4'128'768, {64, 63}},   {8'257'536, {128, 63}},
    {UINT64_MAX, {255, 63}},
};

struct ValueRow {
  uint64_t atMost;
  uint32_t value;
};
constexpr ValueRow kClusterTable[] = {
    {16'384, 16},       {2'097'152, 32},      {67'108'864, 64},
    {268'435'456, 256}, {1'073'741'824, 512}, {UINT64_MAX, 1024},
};
constexpr ValueRow kBoundaryTable[] = {
    {16'384, 16},           {131'072, 32},       {524'288, 64},          {4'194'304, 128},
    {67'108'864, 8'192},    {268'435'456, 32'768}, {1'073'741'824, 65'536}, {UINT64_MAX, 131'072},
};

// FAT volumes at or above this size are exFAT.
constexpr uint32_t kExFatMinSectors = 67'108'864;
// FAT12/16 root directory: 512 entries of 32 bytes.
constexpr uint32_t kRootDirSectors = 32;
constexpr uint32_t kFat32MinReserved = kFat32MinReservedSectors;
// The FAT32 and exFAT searches give up after this many steps.
constexpr int kSearchLimit = 10'000;
// exFAT main and backup boot regions come before the FAT.
constexpr uint32_t kExFatMinFatOffset = 24;
// The largest cluster the tables give a FAT volume. A protected area can lift the table's value above
// what the one-byte cluster-size field of a FAT boot sector holds.
constexpr uint32_t kLargestFatCluster = 64;

// Cluster counts that decide how every FAT implementation reads a volume.
constexpr uint32_t kFat12MaxClusters = 4'084;
constexpr uint32_t kFat16MaxClusters = 65'524;
constexpr uint32_t kFat32MaxClusters = 0x0FFF'FFF5;
constexpr uint32_t kMaxReservedField = 0xFFFF;

uint32_t RoundUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

int FatLayout(uint32_t n, VolumeLayout& layout) {
  const uint32_t bu = layout.boundaryUnit;
  const uint32_t spc = layout.sectorsPerCluster;
  const uint32_t bits = layout.fsKind == FileSystemKind::Fat12 ? 12 : 16;
  auto fatSectorsFor = [bits](uint32_t entries) { return (entries * bits + 4095) / 4096; };

  layout.reservedSectors = 1;
  layout.fatSectors = fatSectorsFor(n / spc + 2);
  for (;;) {
    const uint32_t systemArea = 2 * layout.fatSectors + kRootDirSectors;
    // The smallest start from one boundary unit on that puts the data area on a unit multiple.
    layout.partitionStart = 2 * bu - 1 - (systemArea % bu);
    layout.systemSectors = systemArea + layout.reservedSectors;
    if (n < layout.partitionStart + layout.systemSectors) return 1;
    layout.maxCluster = (n - layout.partitionStart - layout.systemSectors) / spc + 1;
    const uint32_t needed = fatSectorsFor(layout.maxCluster + 1);
    if (needed == layout.fatSectors) return 0;
    if (needed < layout.fatSectors) {
      if (--layout.fatSectors == 0) return 1;
      continue;
    }
    // The FAT shrank one sector too far: give up a boundary unit of clusters instead.
    layout.partitionStart += bu;
    if (n < layout.partitionStart + layout.systemSectors) return 1;
    layout.maxCluster = (n - layout.partitionStart - layout.systemSectors) / spc + 1;
    return fatSectorsFor(layout.maxCluster + 1) == layout.fatSectors ? 0 : 1;
  }
}

int Fat32Layout(uint32_t n, VolumeLayout& layout) {
  const uint32_t bu = layout.boundaryUnit;
  const uint32_t spc = layout.sectorsPerCluster;
  layout.partitionStart = bu;
  layout.fatSectors = (n / spc + 127) / 128;
  bool recompute = true;
  for (int step = 0; step < kSearchLimit; ++step) {
    if (recompute) {
      // Pad the reserved area so the data area starts on a boundary unit.
      layout.reservedSectors = bu - (2 * layout.fatSectors) % bu;
      if (layout.reservedSectors < kFat32MinReserved) layout.reservedSectors += bu;
      layout.systemSectors = layout.reservedSectors + 2 * layout.fatSectors;
    }
    if (n < bu + layout.systemSectors) return 1;
    layout.maxCluster = (n - bu - layout.systemSectors) / spc + 1;
    if (layout.maxCluster < 2) return 1;
    const uint32_t needed = (layout.maxCluster + 128) / 128;
    if (needed == layout.fatSectors) return 0;
    if (layout.fatSectors < needed) {
      layout.reservedSectors += bu;
      layout.systemSectors += bu;
      recompute = false;
    } else {
      --layout.fatSectors;
      recompute = true;
    }
  }
  return 1;
}

int ExFatLayout(uint32_t n, VolumeLayout& layout) {
  const uint32_t bu = layout.boundaryUnit;
  const uint32_t half = bu / 2;
  const uint32_t spc = layout.sectorsPerCluster;
  layout.partitionStart = bu;
  layout.fatSectors = RoundUp((n / spc + 127) / 128, half);
  bool recompute = true;
  for (int step = 0; step < kSearchLimit; ++step) {
    if (recompute) {
      layout.systemSectors = RoundUp(layout.fatSectors + kExFatMinFatOffset, bu);
      layout.reservedSectors = (layout.systemSectors - layout.fatSectors) % bu;
      if (layout.reservedSectors < kExFatMinFatOffset) {
        layout.reservedSectors += bu;
        layout.systemSectors += bu;
      }
    }
    if (n < bu + layout.systemSectors) return 1;
    layout.maxCluster = (n - bu - layout.systemSectors) / spc + 1;
    if (layout.maxCluster < 4) return 1;
    const uint32_t needed = RoundUp((layout.maxCluster + 128) / 128, half);
    if (needed == layout.fatSectors) return 0;
    if (layout.fatSectors < needed) {
      layout.reservedSectors += bu;
      layout.systemSectors += bu;
      recompute = false;
    } else {
      layout.fatSectors -= half;
      recompute = true;
    }
  }
  return 1;
}

// A layout whose cluster count another implementation would read as a different FAT type, or whose
// reserved area overflows its boot-sector field, must never be written. Only very large protected
// areas lead here.
bool FitsItsFileSystem(const VolumeLayout& layout) {
  const uint32_t clusters = layout.maxCluster - 1;
  switch (layout.fsKind) {
    case FileSystemKind::Fat12:
      return clusters >= 1 && clusters <= kFat12MaxClusters;
    case FileSystemKind::Fat16:
      return clusters > kFat12MaxClusters && clusters <= kFat16MaxClusters;
    case FileSystemKind::Fat32:
      return clusters > kFat16MaxClusters && clusters <= kFat32MaxClusters &&
             layout.reservedSectors <= kMaxReservedField;
    default:
      return true;
  }
}

}  // namespace

CardGeometry GeometryFor(uint64_t totalSectors) { return RowFor(kGeometryTable, totalSectors).geometry; }
uint32_t SectorsPerClusterFor(uint64_t totalSectors) { return RowFor(kClusterTable, totalSectors).value; }
uint32_t BoundaryUnitFor(uint64_t totalSectors) { return RowFor(kBoundaryTable, totalSectors).value; }

void ApplyCapacityTables(VolumeLayout& layout, uint64_t totalSectors) {
  layout.sectorsPerCluster = SectorsPerClusterFor(totalSectors);
  layout.clusterBytes = layout.sectorsPerCluster * 512;
  layout.boundaryUnit = BoundaryUnitFor(totalSectors);
}

FatThresholds ThresholdsFor(uint32_t bu) {
  return FatThresholds{
      bu + RoundUp(1 + 2 * 12 + kRootDirSectors, bu) + 4'084 * 32,
      bu + RoundUp(1 + 2 * 16 + kRootDirSectors, bu) + 4'085 * 32,
      bu + RoundUp(1 + 2 * 256 + kRootDirSectors, bu) + 65'524 * 64,
      bu + RoundUp(kFat32MinReserved + 2 * 512, bu) + 65'525 * 64,
  };
}

int ComputeVolumeLayout(uint32_t& n, VolumeLayout& layout) {
  const FatThresholds limits = ThresholdsFor(layout.boundaryUnit);
  if (n <= limits.fat12Max) {
    layout.fsKind = FileSystemKind::Fat12;
  } else if (n < limits.fat16Min) {
    layout.fsKind = FileSystemKind::Fat12;
    n = limits.fat12Max;
  } else if (n <= limits.fat16Max) {
    layout.fsKind = FileSystemKind::Fat16;
  } else if (n < limits.fat32Min) {
    layout.fsKind = FileSystemKind::Fat16;
    n = limits.fat16Max;
  } else if (n < kExFatMinSectors) {
    layout.fsKind = FileSystemKind::Fat32;
  } else {
    layout.fsKind = FileSystemKind::ExFat;
    return ExFatLayout(n, layout);
  }

  if (layout.sectorsPerCluster > kLargestFatCluster) {
    layout.sectorsPerCluster = kLargestFatCluster;
    layout.clusterBytes = kLargestFatCluster * 512;
  }
  const int result = layout.fsKind == FileSystemKind::Fat32 ? Fat32Layout(n, layout) : FatLayout(n, layout);
  if (result != 0) return result;
  return FitsItsFileSystem(layout) ? 0 : 1;
}

void FillChunkNumbers(VolumeLayout& layout) {
  const uint32_t start = layout.partitionStart;
  const bool fat32 = layout.fsKind == FileSystemKind::Fat32;
  auto chunkAt = [&](uint32_t offset) { return ChunkOf(start + (fat32 ? offset : 0)); };
  layout.bootChunk = ChunkOf(start);
  layout.fsInfoChunk = chunkAt(1);
  layout.thirdBootChunk = chunkAt(2);
  layout.backupBootChunk = chunkAt(6);
  layout.backupFsInfoChunk = chunkAt(7);
  layout.backupThirdChunk = chunkAt(8);
  layout.fat1Chunk = ChunkOf(start + layout.reservedSectors);
  layout.fat2Chunk = ChunkOf(start + layout.reservedSectors + layout.fatSectors);
  layout.rootChunk = ChunkOf(start + layout.reservedSectors + 2 * layout.fatSectors);
}

void PlaceExFatSystemObjects(VolumeLayout& layout) {
  auto clustersFor = [&](uint32_t bytes) { return (bytes + layout.clusterBytes - 1) / layout.clusterBytes; };
  layout.bitmapBytes = (layout.maxCluster + 6) / 8;
  layout.bitmapCluster = 2;
  layout.upcaseBytes = kUpcaseTableBytes;
  layout.upcaseCluster = layout.bitmapCluster + clustersFor(layout.bitmapBytes);
  layout.rootCluster = layout.upcaseCluster + clustersFor(kUpcaseTableBytes);
}

}  // namespace cardwright
