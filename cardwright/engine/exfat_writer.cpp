// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/exfat_writer.h"

#include <bit>
#include <cstring>

#include "cardwright/engine/exfat_records.h"
#include "cardwright/engine/upcase_table.h"
#include "cardwright/engine/volume_serial.h"

namespace cardwright {
namespace {

constexpr uint8_t kJump[3] = {0xEB, 0x76, 0x90};
constexpr uint8_t kBootCodeFill = 0xF4;
constexpr uint8_t kBytesPerSectorShift = 9;
constexpr uint8_t kDriveSelect = 0x80;
constexpr uint32_t kEndOfChain = 0xFFFFFFFF;
constexpr uint32_t kMediaEntry = 0xFFFFFFF8;
constexpr uint32_t kChecksumCopies = kSectorBytes / 4;
constexpr uint32_t kUpcaseEntriesPerSector = kSectorBytes / 2;
// Boot-sector bytes the checksum leaves out, because they change while the volume is in use.
constexpr std::size_t kVolumeFlagsOffset = 106;
constexpr std::size_t kPercentInUseOffset = 112;

ExFatBootSector BuildBootSector(const VolumeLayout& layout, uint32_t n) {
  ExFatBootSector boot{};
  std::memcpy(boot.jump, kJump, sizeof kJump);
  std::memcpy(boot.fileSystemName, kExFatFileSystemName, sizeof boot.fileSystemName);
  boot.partitionOffset.Set(layout.partitionStart);
  boot.volumeLength.Set(n - layout.partitionStart);
  boot.fatOffset.Set(layout.reservedSectors);
  boot.fatLength.Set(layout.fatSectors);
  boot.clusterHeapOffset.Set(layout.systemSectors);
  boot.clusterCount.Set(layout.maxCluster - 1);
  boot.firstClusterOfRootDirectory.Set(layout.rootCluster);
  boot.volumeSerialNumber.Set(layout.volumeSerial);
  boot.fileSystemRevision.Set(kExFatRevision);
  boot.bytesPerSectorShift = kBytesPerSectorShift;
  boot.sectorsPerClusterShift = static_cast<uint8_t>(std::countr_zero(layout.sectorsPerCluster));
  boot.numberOfFats = 1;
  boot.driveSelect = kDriveSelect;
  boot.percentInUse = static_cast<uint8_t>((layout.rootCluster - 1) * 100 / (layout.maxCluster - 1));
  std::memset(boot.bootCode, kBootCodeFill, sizeof boot.bootCode);
  std::memcpy(boot.signature, kBootSignature, 2);
  return boot;
}

void BuildOemParametersSector(const VolumeLayout& layout, OemParameterList& list, uint8_t* sector) {
  if (!list.HasFlashParameters()) list.Append(DefaultFlashParameters());
  OemParametersSector parameters{};
  for (std::size_t i = 0; i < list.Size(); ++i) {
    OemParameterRecord& slot = parameters.slots[i];
    slot = list[i];
    if (!IsFlashParameters(slot)) continue;
    // EraseBlockSize is written as boundaryUnit x 256, the value the cards were qualified with.
    std::memset(slot.values, 0, sizeof slot.values);
    const uint32_t bu = layout.boundaryUnit;
    slot.values[1] = static_cast<uint8_t>(bu % 256);
    slot.values[2] = static_cast<uint8_t>((bu / 256) % 256);
    slot.values[3] = static_cast<uint8_t>((bu / 65'536) % 128);
  }
  std::memcpy(sector, &parameters, sizeof parameters);
}

void AddToChecksum(uint32_t& sum, const uint8_t* sector, bool bootSector) {
  for (std::size_t i = 0; i < kSectorBytes; ++i) {
    if (bootSector && (i == kVolumeFlagsOffset || i == kVolumeFlagsOffset + 1 || i == kPercentInUseOffset)) continue;
    sum = ChecksumStep(sum, sector[i]);
  }
}

}  // namespace

uint32_t ClusterSector(const VolumeLayout& layout, uint32_t cluster) {
  return layout.partitionStart + layout.systemSectors + (cluster - 2) * layout.sectorsPerCluster;
}

int WriteExFatBootRegion(SectorStream& stream, VolumeLayout& layout, uint32_t base, uint32_t n,
                         OemParameterList& oemParameters, const Clock& clock) {
  const bool main = base == 0;
  if (main) layout.volumeSerial = VolumeSerialOf(NewSerialBytes(clock));
  for (uint32_t i = 0; i < kBootRegionSectors; ++i) {
    const uint32_t sector = layout.partitionStart + base + i;
    uint8_t* bytes = stream.SectorBytes(sector);
    std::memset(bytes, 0, kSectorBytes);
    if (i == 0) {
      const ExFatBootSector boot = BuildBootSector(layout, n);
      std::memcpy(bytes, &boot, sizeof boot);
      if (main) layout.bootChecksum = 0;
    } else if (i == kOemParametersSector) {
      BuildOemParametersSector(layout, oemParameters, bytes);
    } else if (i == kBootChecksumSector) {
      for (uint32_t k = 0; k < kChecksumCopies; ++k) PutLe32(bytes + 4 * k, layout.bootChecksum);
    } else if (i < kOemParametersSector) {
      std::memcpy(bytes + kSectorBytes - 2, kBootSignature, 2);  // extended boot sectors
    }
    if (main && i < kBootChecksumSector) AddToChecksum(layout.bootChecksum, bytes, i == 0);

    const bool regionEnd = !main && i == kBootChecksumSector;
    const uint32_t next = regionEnd ? layout.fat1Chunk : ChunkOf(sector + 1);
    if (const int status = stream.AdvanceTo(ChunkOf(sector), next); status != 0) return status;
  }
  return 0;
}

int WriteExFatFat(SectorStream& stream, const VolumeLayout& layout) {
  // The chains of the bitmap, the up-case table and the root directory; every entry lies in the
  // FAT's first sector for any layout the tables give.
  uint8_t* fat = stream.SectorBytes(layout.partitionStart + layout.reservedSectors);
  PutLe32(fat, kMediaEntry);
  PutLe32(fat + 4, kEndOfChain);
  for (uint32_t c = layout.bitmapCluster; c <= layout.rootCluster; ++c) {
    const bool chainEnd = c == layout.upcaseCluster - 1 || c == layout.rootCluster - 1 || c == layout.rootCluster;
    PutLe32(fat + 4 * c, chainEnd ? kEndOfChain : c + 1);
  }
  return stream.AdvanceTo(ChunkOf(layout.partitionStart + layout.reservedSectors),
                          ChunkOf(ClusterSector(layout, layout.bitmapCluster)));
}

int WriteAllocationBitmap(SectorStream& stream, const VolumeLayout& layout) {
  const uint32_t first = ClusterSector(layout, layout.bitmapCluster);
  uint8_t* bitmap = stream.SectorBytes(first);
  const uint32_t used = layout.rootCluster - 1;  // clusters 2 to rootCluster
  std::memset(bitmap, 0xFF, used / 8);
  bitmap[used / 8] = static_cast<uint8_t>((1u << (used % 8)) - 1);
  return stream.AdvanceTo(ChunkOf(first), ChunkOf(ClusterSector(layout, layout.upcaseCluster)));
}

int WriteUpcaseTableSector(SectorStream& stream, const VolumeLayout& layout, uint32_t index, bool last) {
  const uint32_t sector = ClusterSector(layout, layout.upcaseCluster) + index;
  uint8_t* bytes = stream.SectorBytes(sector);
  std::memset(bytes, 0, kSectorBytes);
  for (uint32_t k = 0; k < kUpcaseEntriesPerSector; ++k) {
    const std::size_t entry = static_cast<std::size_t>(index) * kUpcaseEntriesPerSector + k;
    if (entry >= kUpcaseTable.size()) break;
    bytes[2 * k] = static_cast<uint8_t>(kUpcaseTable[entry]);
    bytes[2 * k + 1] = static_cast<uint8_t>(kUpcaseTable[entry] >> 8);
  }
  const uint32_t next = last ? ChunkOf(ClusterSector(layout, layout.rootCluster)) : ChunkOf(sector + 1);
  return stream.AdvanceTo(ChunkOf(sector), next);
}

int WriteExFatRootDirectory(SectorStream& stream, const VolumeLayout& layout, const ExFatLabel& label) {
  VolumeLabelDirectoryEntry volumeLabel{};
  volumeLabel.entryType = kEntryTypeVolumeLabel;
  uint8_t count = 0;
  while (count < 11 && label[count] != 0) {
    volumeLabel.volumeLabel[count].Set(label[count]);
    ++count;
  }
  volumeLabel.characterCount = count;

  AllocationBitmapDirectoryEntry bitmap{};
  bitmap.entryType = kEntryTypeAllocationBitmap;
  bitmap.firstCluster.Set(layout.bitmapCluster);
  bitmap.dataLength.Set(layout.bitmapBytes);

  UpcaseTableDirectoryEntry upcase{};
  upcase.entryType = kEntryTypeUpcaseTable;
  upcase.tableChecksum.Set(kUpcaseTableChecksum);
  upcase.firstCluster.Set(layout.upcaseCluster);
  upcase.dataLength.Set(layout.upcaseBytes);

  const uint32_t first = ClusterSector(layout, layout.rootCluster);
  uint8_t* sector = stream.SectorBytes(first);
  std::memcpy(sector, &volumeLabel, sizeof volumeLabel);
  std::memcpy(sector + 32, &bitmap, sizeof bitmap);
  std::memcpy(sector + 64, &upcase, sizeof upcase);
  return stream.FlushThrough(first, layout.sectorsPerCluster);
}

}  // namespace cardwright
