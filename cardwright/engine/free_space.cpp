// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/free_space.h"

namespace cardwright {
namespace {

constexpr uint32_t kFirstCluster = 2;

// The clusters the structures of a fresh volume take at the start of the data area.
uint32_t ClustersInUse(const VolumeLayout& layout) {
  switch (layout.fsKind) {
    case FileSystemKind::Fat32:
      return 1;  // the root directory
    case FileSystemKind::ExFat: {
      VolumeLayout placed = layout;
      PlaceExFatSystemObjects(placed);
      return placed.rootCluster + 1 - kFirstCluster;  // bitmap, up-case table and root directory
    }
    case FileSystemKind::Fat12:
    case FileSystemKind::Fat16:
    case FileSystemKind::None:
      break;
  }
  return 0;  // FAT12 and FAT16 keep their root directory before the data area
}

}  // namespace

SectorSpan FreshVolumeFreeSpace(const VolumeLayout& layout) {
  const uint32_t data = DataAreaStart(layout);
  const uint32_t clusters = layout.maxCluster + 1 - kFirstCluster;
  const uint32_t used = ClustersInUse(layout);
  if (layout.fsKind == FileSystemKind::None || used >= clusters) return {};
  return {data + used * layout.sectorsPerCluster, data + clusters * layout.sectorsPerCluster};
}

}  // namespace cardwright
