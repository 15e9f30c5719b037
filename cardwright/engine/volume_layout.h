// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright {

enum class FileSystemKind : uint32_t { None = 0, Fat12 = 1, Fat16 = 2, Fat32 = 4, ExFat = 8 };

inline constexpr uint32_t kChunkSectors = 64;
inline constexpr uint32_t kChunkBytes = kChunkSectors * 512;

// The whole layout of one volume. One record per format pass, zero-filled at its start.
struct VolumeLayout {
  uint32_t clusterBytes = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t heads = 0;
  uint32_t boundaryUnit = 0;
  uint32_t volumeSerial = 0;
  FileSystemKind fsKind = FileSystemKind::None;
  uint32_t sectorsPerCluster = 0;
  uint32_t maxCluster = 0;       // number of clusters + 1; clusters count from 2
  uint32_t fatSectors = 0;       // exFAT: FatLength
  uint32_t systemSectors = 0;    // partition start to first data sector; exFAT: ClusterHeapOffset
  uint32_t reservedSectors = 0;  // exFAT: FatOffset
  uint32_t partitionStart = 0;   // also the hidden-sector count
  uint32_t bootChunk = 0;
  uint32_t fsInfoChunk = 0;
  uint32_t thirdBootChunk = 0;
  uint32_t backupBootChunk = 0;
  uint32_t backupFsInfoChunk = 0;
  uint32_t backupThirdChunk = 0;
  uint32_t fat1Chunk = 0;
  uint32_t fat2Chunk = 0;
  uint32_t rootChunk = 0;
  uint32_t bootChecksum = 0;
  uint32_t bitmapCluster = 0;
  uint32_t bitmapBytes = 0;
  uint32_t upcaseCluster = 0;
  uint32_t upcaseBytes = 0;
  uint32_t rootCluster = 0;
  uint32_t verifyOnly = 0;
};

struct CardGeometry {
  uint32_t heads;
  uint32_t sectorsPerTrack;
};

// The three capacity tables, each a function of the card's total size (user plus protected area).
CardGeometry GeometryFor(uint64_t totalSectors);
uint32_t SectorsPerClusterFor(uint64_t totalSectors);
uint32_t BoundaryUnitFor(uint64_t totalSectors);

// Sets sectorsPerCluster, clusterBytes and boundaryUnit from the tables.
void ApplyCapacityTables(VolumeLayout& layout, uint64_t totalSectors);

// The sizes at which the file system changes, for a boundary unit.
struct FatThresholds {
  uint32_t fat12Max;
  uint32_t fat16Min;
  uint32_t fat16Max;
  uint32_t fat32Min;
};
FatThresholds ThresholdsFor(uint32_t boundaryUnit);

// Chooses the file system for a volume of N sectors and computes its layout. `layout` must hold the
// boundary unit and the cluster size. N may be lowered when it falls between two file systems; the
// lowered N is the volume's size from then on. Returns 0, or 1 when no valid layout exists.
[[nodiscard]] int ComputeVolumeLayout(uint32_t& n, VolumeLayout& layout);

// The sector of each structure as the chunk that holds it.
void FillChunkNumbers(VolumeLayout& layout);

// exFAT: where the allocation bitmap, the up-case table and the root directory lie.
void PlaceExFatSystemObjects(VolumeLayout& layout);

inline constexpr uint32_t ChunkOf(uint32_t sector) { return sector / kChunkSectors; }
inline uint32_t DataAreaStart(const VolumeLayout& layout) { return layout.partitionStart + layout.systemSectors; }

}  // namespace cardwright
