// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/fat_writer.h"

#include <algorithm>
#include <cstring>

#include "cardwright/engine/fat_records.h"
#include "cardwright/engine/volume_serial.h"

namespace cardwright {
namespace {

// Builds the metadata of an empty FAT volume in the stream, at card sectors worked out from the
// layout. A FAT12 or FAT16 volume goes from boot sector to FATs to root directory; FAT32 has boot,
// FSInfo and third sector first as the main copy, then as the backup, before its FATs. Each writer
// returns the stream's status, and the FAT32 serial passes from main to backup copy through the
// layout.
constexpr uint8_t kJump[3] = {0xEB, 0x00, 0x90};
// Must equal the first byte of the FAT heads below: ResetFatEntryOne compares entry 0 with the
// boot sector's media byte.
constexpr uint8_t kMedia = 0xF8;
constexpr uint8_t kDriveNumber = 0x80;
constexpr uint8_t kExtendedSignature = 0x29;
constexpr uint16_t kFat16RootEntries = 512;
// Follows from the entry count: 512 entries of 32 bytes fill 32 sectors, so the two change
// together.
constexpr uint32_t kFat16RootSectors = 32;
constexpr uint32_t kFat32RootCluster = 2;
constexpr char kNoName[] = "NO NAME    ";

// The FSInfo and third boot sectors follow the boot sector; the backup region starts at 6.
constexpr uint32_t kFsInfoOffset = 1;
constexpr uint32_t kThirdBootOffset = 2;
// Must agree with kBackupBootSectorNumber, which the boot sector records as the place of its
// backup.
constexpr uint32_t kBackupOffset = 6;

// Two 12-bit entries packed into three bytes: 0xFF8 with the media byte, then 0xFFF.
constexpr uint8_t kFat12Head[] = {0xF8, 0xFF, 0xFF};
constexpr uint8_t kFat16Head[] = {0xF8, 0xFF, 0xFF, 0xFF};
// Three entries, not two: the last, 0x0FFFFFFF for cluster 2, ends the root directory's chain
// after one cluster.
constexpr uint8_t kFat32Head[] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};

template <typename Record>
void Place(SectorStream& stream, uint32_t sector, const Record& record) {
  static_assert(sizeof(Record) == kSectorBytes);
  std::memcpy(stream.SectorBytes(sector), &record, sizeof record);
}

// Leaves the 16-bit sector total, the 16-bit FAT size and the root entry count at zero, as FAT32
// needs; WriteFatBootSector fills in what FAT12 and FAT16 use. Layout values are narrowed to the
// field widths, so they must fit.
BiosParameterBlock CommonParameters(const VolumeLayout& layout) {
  BiosParameterBlock bpb{};
  std::memcpy(bpb.jump, kJump, sizeof kJump);
  std::memset(bpb.oemName, ' ', sizeof bpb.oemName);
  bpb.bytesPerSector.Set(kSectorBytes);
  bpb.sectorsPerCluster = static_cast<uint8_t>(layout.sectorsPerCluster);
  bpb.reservedSectors.Set(static_cast<uint16_t>(layout.reservedSectors));
  bpb.fatCount = kFatCount;
  bpb.media = kMedia;
  bpb.sectorsPerTrack.Set(static_cast<uint16_t>(layout.sectorsPerTrack));
  bpb.heads.Set(static_cast<uint16_t>(layout.heads));
  bpb.hiddenSectors.Set(layout.partitionStart);
  return bpb;
}

uint32_t BootSectorOf(const VolumeLayout& layout, BootCopy copy) {
  return layout.partitionStart + (copy == BootCopy::Backup ? kBackupOffset : 0);
}

uint32_t FirstRootSector(const VolumeLayout& layout) {
  return layout.partitionStart + layout.reservedSectors + 2 * layout.fatSectors;
}

// Seconds are kept in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079.
uint16_t FatTime(const LocalDateTime& t) { return static_cast<uint16_t>(t.hour * 2048 + t.minute * 32 + t.second / 2); }

uint16_t FatDate(const LocalDateTime& t) {
  // The date field counts years 1980 to 2107; a clock outside them is held at the nearest end.
  const int year = std::clamp(t.year, 1980, 2107);
  // 15 March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639. The clamp keeps the year within its seven
  // bits.
  return static_cast<uint16_t>((year - 1980) * 512 + t.month * 32 + t.day);
}

}  // namespace

int WriteFatBootSector(SectorStream& stream, const VolumeLayout& layout, uint32_t n, const Clock& clock) {
  // The subtraction is unsigned, so n must not lie below the partition start.
  const uint32_t partitionSectors = n - layout.partitionStart;
  FatBootSector boot{};
  boot.bpb = CommonParameters(layout);
  boot.bpb.rootEntries.Set(kFat16RootEntries);
  boot.bpb.fatSectors16.Set(static_cast<uint16_t>(layout.fatSectors));
  // Just one of the two totals is set and the other stays zero: 65,535 sectors still fit the
  // 16-bit field, 65,536 do not.
  if (partitionSectors < 65'536) {
    boot.bpb.totalSectors16.Set(static_cast<uint16_t>(partitionSectors));
  } else {
    boot.bpb.totalSectors32.Set(partitionSectors);
  }
  boot.driveNumber = kDriveNumber;
  boot.extendedSignature = kExtendedSignature;
  const std::array<uint8_t, 4> serial = NewSerialBytes(clock);
  std::copy(serial.begin(), serial.end(), boot.serial);
  std::memcpy(boot.label, kNoName, sizeof boot.label);
  std::memcpy(boot.fsType, layout.fsKind == FileSystemKind::Fat12 ? "FAT12   " : "FAT16   ", sizeof boot.fsType);
  std::memcpy(boot.signature, kBootSignature, 2);
  Place(stream, layout.partitionStart, boot);
  return stream.AdvanceTo(layout.bootChunk, layout.fat1Chunk);
}

// Takes the layout as non-const because the main call stores the new serial in it; the backup call
// must come later with the same layout. Both copies then hold the same bytes, which
// RewriteFatLabel requires before it updates the backup too.
int WriteFat32BootSector(SectorStream& stream, VolumeLayout& layout, uint32_t n, const Clock& clock, BootCopy copy) {
  Fat32BootSector boot{};
  boot.bpb = CommonParameters(layout);
  boot.bpb.totalSectors32.Set(n - layout.partitionStart);
  boot.fatSectors32.Set(layout.fatSectors);
  boot.rootCluster.Set(kFat32RootCluster);
  boot.fsInfoSector.Set(kFsInfoSectorNumber);
  boot.backupBootSector.Set(kBackupBootSectorNumber);
  boot.driveNumber = kDriveNumber;
  boot.extendedSignature = kExtendedSignature;
  // The backup carries the serial the main copy drew.
  if (copy == BootCopy::Main) layout.volumeSerial = VolumeSerialOf(NewSerialBytes(clock));
  boot.serial.Set(layout.volumeSerial);
  std::memcpy(boot.label, kNoName, sizeof boot.label);
  std::memcpy(boot.fsType, "FAT32   ", sizeof boot.fsType);
  std::memcpy(boot.signature, kBootSignature, 2);
  Place(stream, BootSectorOf(layout, copy), boot);
  return copy == BootCopy::Main ? stream.AdvanceTo(layout.bootChunk, layout.fsInfoChunk)
                                : stream.AdvanceTo(layout.backupBootChunk, layout.backupFsInfoChunk);
}

// Both hints are written as unknown, so no free clusters need counting here. The main copy lands
// at sector 1 of the partition, the backup at 7.
int WriteFsInfoSector(SectorStream& stream, const VolumeLayout& layout, BootCopy copy) {
  FsInfoSector info{};
  info.leadSignature.Set(kFsInfoLeadSignature);
  info.structSignature.Set(kFsInfoStructSignature);
  info.freeCount.Set(kFsInfoUnknown);
  info.nextFree.Set(kFsInfoUnknown);
  std::memcpy(info.signature, kBootSignature, 2);
  Place(stream, BootSectorOf(layout, copy) + kFsInfoOffset, info);
  return copy == BootCopy::Main ? stream.AdvanceTo(layout.fsInfoChunk, layout.thirdBootChunk)
                                : stream.AdvanceTo(layout.backupFsInfoChunk, layout.backupThirdChunk);
}

int WriteBootTailSector(SectorStream& stream, const VolumeLayout& layout, BootCopy copy) {
  uint8_t* sector = stream.SectorBytes(BootSectorOf(layout, copy) + kThirdBootOffset);
  std::memset(sector, 0, kSectorBytes);
  std::memcpy(sector + kSectorBytes - 2, kBootSignature, 2);
  return copy == BootCopy::Main ? stream.AdvanceTo(layout.thirdBootChunk, layout.backupBootChunk)
                                : stream.AdvanceTo(layout.backupThirdChunk, layout.fat1Chunk);
}

// Sets only the reserved entries at the head of each FAT, and for FAT32 the root's. The rest must
// leave the stream as zeros, since a zero entry means a free cluster.
int WriteFatTables(SectorStream& stream, const VolumeLayout& layout) {
  const uint8_t* head = kFat16Head;
  std::size_t headBytes = sizeof kFat16Head;
  if (layout.fsKind == FileSystemKind::Fat12) head = kFat12Head, headBytes = sizeof kFat12Head;
  if (layout.fsKind == FileSystemKind::Fat32) head = kFat32Head, headBytes = sizeof kFat32Head;

  const uint32_t fat1 = layout.partitionStart + layout.reservedSectors;
  std::memcpy(stream.SectorBytes(fat1), head, headBytes);
  if (const int status = stream.AdvanceTo(layout.fat1Chunk, layout.fat2Chunk); status != 0) return status;
  std::memcpy(stream.SectorBytes(fat1 + layout.fatSectors), head, headBytes);
  return stream.AdvanceTo(layout.fat2Chunk, layout.rootChunk);
}

// An empty label adds no entry, but the root directory's sectors are flushed all the same.
int WriteRootDirectory(SectorStream& stream, const VolumeLayout& layout, OemLabel& label, const Clock& clock) {
  const uint32_t first = FirstRootSector(layout);
  if (label[0] != 0) {
    if (label[0] == kDeletedEntryMark) label[0] = kEscapedE5;
    DirectoryEntry entry{};
    std::memset(entry.name, ' ', sizeof entry.name);
    // The search stops before the array's last byte, so the length is at most 11 and fits the name
    // even if no zero is found. "CARD" gives 4, leaving seven blanks.
    const std::size_t length = std::find(label.begin(), label.end() - 1, 0) - label.begin();
    std::memcpy(entry.name, label.data(), length);
    entry.attributes = kAttributeVolumeLabel;
    const LocalDateTime now = clock.LocalNow();
    entry.time.Set(FatTime(now));
    entry.date.Set(FatDate(now));
    std::memcpy(stream.SectorBytes(first), &entry, sizeof entry);
  }
  // The FAT32 root is a single cluster, matching the one-cluster chain set in the FAT.
  const uint32_t rootSectors =
      layout.fsKind == FileSystemKind::Fat32 ? layout.sectorsPerCluster : kFat16RootSectors;
  return stream.FlushThrough(first, rootSectors);
}

}  // namespace cardwright
