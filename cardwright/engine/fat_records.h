// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardwright/device/little_endian.h"

// The sectors of a FAT12, FAT16 and FAT32 volume as they lie on the card.
namespace cardwright {

// Gives byte-exact images of a FAT volume's sectors and directory entries, so a whole sector can
// be read straight into a struct or copied out of one. That works only without padding, which the
// size and offset assertions check at compile time. BiosParameterBlock opens both boot sector
// types; RewriteFatLabel takes a zero fatSectors16 to mean FAT32 and then reads the FAT size from
// Fat32BootSector.
struct BiosParameterBlock {
  uint8_t jump[3];
  uint8_t oemName[8];
  Le16 bytesPerSector;
  uint8_t sectorsPerCluster;
  Le16 reservedSectors;
  uint8_t fatCount;
  Le16 rootEntries;
  Le16 totalSectors16;
  uint8_t media;
  Le16 fatSectors16;
  Le16 sectorsPerTrack;
  Le16 heads;
  Le32 hiddenSectors;
  Le32 totalSectors32;
};
static_assert(sizeof(BiosParameterBlock) == 36);

struct FatBootSector {
  BiosParameterBlock bpb;
  uint8_t driveNumber;
  uint8_t reserved;
  uint8_t extendedSignature;
  uint8_t serial[4];
  uint8_t label[11];
  uint8_t fsType[8];
  uint8_t bootCode[448];
  uint8_t signature[2];
};
static_assert(sizeof(FatBootSector) == 512);
static_assert(offsetof(FatBootSector, serial) == 39 && offsetof(FatBootSector, fsType) == 54);

// The FAT32 fields ahead of driveNumber push it, the serial, the label and the type name 28 bytes
// further than in FatBootSector: the label lies at 71 instead of 43. The kind of volume must be
// known before these are used.
struct Fat32BootSector {
  BiosParameterBlock bpb;
  Le32 fatSectors32;
  Le16 extendedFlags;
  Le16 fsVersion;
  Le32 rootCluster;
  Le16 fsInfoSector;
  Le16 backupBootSector;
  uint8_t reserved[12];
  uint8_t driveNumber;
  uint8_t reserved1;
  uint8_t extendedSignature;
  Le32 serial;
  uint8_t label[11];
  uint8_t fsType[8];
  uint8_t bootCode[420];
  uint8_t signature[2];
};
static_assert(sizeof(Fat32BootSector) == 512);
static_assert(offsetof(Fat32BootSector, fatSectors32) == 36 && offsetof(Fat32BootSector, fsInfoSector) == 48 &&
              offsetof(Fat32BootSector, serial) == 67 && offsetof(Fat32BootSector, fsType) == 82);

struct FsInfoSector {
  Le32 leadSignature;
  uint8_t reserved[480];
  Le32 structSignature;
  Le32 freeCount;
  Le32 nextFree;
  uint8_t reserved2[14];
  uint8_t signature[2];
};
static_assert(sizeof(FsInfoSector) == 512);
static_assert(offsetof(FsInfoSector, freeCount) == 488 && offsetof(FsInfoSector, nextFree) == 492);

struct DirectoryEntry {
  uint8_t name[11];
  uint8_t attributes;
  uint8_t reserved[10];
  Le16 time;
  Le16 date;
  uint8_t rest[6];
};
static_assert(sizeof(DirectoryEntry) == 32);
static_assert(offsetof(DirectoryEntry, time) == 22);

inline constexpr uint32_t kFsInfoLeadSignature = 0x41615252;    // "RRaA"
inline constexpr uint32_t kFsInfoStructSignature = 0x61417272;  // "rrAa"
inline constexpr uint32_t kFsInfoUnknown = 0xFFFFFFFF;
// FAT32 entries use 28 bits, so the top four stay clear. In entry 1 the two highest used bits are
// the clean-shutdown and no-error flags, and this value sets both.
inline constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;
inline constexpr uint16_t kFsInfoSectorNumber = 1;
inline constexpr uint16_t kBackupBootSectorNumber = 6;
// Boot sector, FSInfo and third boot sector, and their backups at 6, 7 and 8.
inline constexpr uint16_t kFat32MinReservedSectors = 9;
inline constexpr uint8_t kFatCount = 2;
inline constexpr uint8_t kDeletedEntryMark = 0xE5;
// Stored in place of a real first name byte of 0xE5, which would otherwise mark the entry as
// deleted.
inline constexpr uint8_t kEscapedE5 = 0x05;
inline constexpr uint8_t kAttributeVolumeLabel = 0x08;

}  // namespace cardwright
