// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardwright/device/little_endian.h"

// The sectors and directory entries of an exFAT volume as they lie on the card.
namespace cardwright {

struct ExFatBootSector {
  uint8_t jump[3];
  uint8_t fileSystemName[8];
  uint8_t mustBeZero[53];
  Le64 partitionOffset;
  Le64 volumeLength;
  Le32 fatOffset;
  Le32 fatLength;
  Le32 clusterHeapOffset;
  Le32 clusterCount;
  Le32 firstClusterOfRootDirectory;
  Le32 volumeSerialNumber;
  Le16 fileSystemRevision;
  Le16 volumeFlags;
  uint8_t bytesPerSectorShift;
  uint8_t sectorsPerClusterShift;
  uint8_t numberOfFats;
  uint8_t driveSelect;
  uint8_t percentInUse;
  uint8_t reserved[7];
  uint8_t bootCode[390];
  uint8_t signature[2];
};
static_assert(sizeof(ExFatBootSector) == 512);
static_assert(offsetof(ExFatBootSector, partitionOffset) == 64 && offsetof(ExFatBootSector, fatOffset) == 80 &&
              offsetof(ExFatBootSector, fileSystemRevision) == 104 &&
              offsetof(ExFatBootSector, volumeFlags) == 106 && offsetof(ExFatBootSector, percentInUse) == 112 &&
              offsetof(ExFatBootSector, bootCode) == 120);

// One record of the OEM parameters sector: a parameter GUID and its 32 value bytes.
struct OemParameterRecord {
  uint8_t guid[16];
  uint8_t values[32];
};
static_assert(sizeof(OemParameterRecord) == 48);

inline constexpr std::size_t kOemParameterSlots = 10;

struct OemParametersSector {
  OemParameterRecord slots[kOemParameterSlots];
  uint8_t reserved[32];
};
static_assert(sizeof(OemParametersSector) == 512);

struct VolumeLabelDirectoryEntry {
  uint8_t entryType;
  uint8_t characterCount;
  Le16 volumeLabel[11];
  uint8_t reserved[8];
};
static_assert(sizeof(VolumeLabelDirectoryEntry) == 32);

struct AllocationBitmapDirectoryEntry {
  uint8_t entryType;
  uint8_t bitmapFlags;
  uint8_t reserved[18];
  Le32 firstCluster;
  Le64 dataLength;
};
static_assert(sizeof(AllocationBitmapDirectoryEntry) == 32);
static_assert(offsetof(AllocationBitmapDirectoryEntry, firstCluster) == 20);

struct UpcaseTableDirectoryEntry {
  uint8_t entryType;
  uint8_t reserved1[3];
  Le32 tableChecksum;
  uint8_t reserved2[12];
  Le32 firstCluster;
  Le64 dataLength;
};
static_assert(sizeof(UpcaseTableDirectoryEntry) == 32);
static_assert(offsetof(UpcaseTableDirectoryEntry, firstCluster) == 20);

inline constexpr uint8_t kExFatFileSystemName[8] = {'E', 'X', 'F', 'A', 'T', ' ', ' ', ' '};
inline constexpr uint16_t kExFatRevision = 0x0100;
inline constexpr uint8_t kEntryTypeVolumeLabel = 0x83;
inline constexpr uint8_t kEntryTypeAllocationBitmap = 0x81;
inline constexpr uint8_t kEntryTypeUpcaseTable = 0x82;

// Partition-relative sectors of a boot region; the backup region repeats them from 12.
inline constexpr uint32_t kBootRegionSectors = 12;
inline constexpr uint32_t kOemParametersSector = 9;
inline constexpr uint32_t kBootChecksumSector = 11;

// The exFAT boot checksum and table checksum: rotate right by one, then add the byte.
inline uint32_t ChecksumStep(uint32_t sum, uint8_t byte) {
  return ((sum >> 1) | ((sum & 1u) << 31)) + byte;
}

}  // namespace cardwright
