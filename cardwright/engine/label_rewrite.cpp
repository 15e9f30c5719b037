// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/label_rewrite.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "cardwright/engine/exfat_records.h"
#include "cardwright/engine/fat_records.h"
#include "cardwright/engine/volume_label.h"

namespace cardwright {
namespace {

using Sector = std::array<uint8_t, kSectorBytes>;
using FatName = std::array<uint8_t, 11>;

constexpr uint64_t kLastSector = 0xFFFFFFFF;
constexpr std::size_t kEntryBytes = 32;
constexpr std::size_t kEntriesPerSector = kSectorBytes / kEntryBytes;
constexpr uint8_t kEndOfDirectory = 0x00;  // the first byte of a FAT entry, or an exFAT entry's type
constexpr uint8_t kLongNameAttributes = 0x0F;
constexpr uint8_t kExFatInUse = 0x80;
constexpr uint8_t kExtendedBootSignature = 0x29;
constexpr uint8_t kNoName[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
constexpr std::size_t kFatBootSignatureOffset = 510;
constexpr std::size_t kFileSystemNameOffset = offsetof(ExFatBootSector, fileSystemName);
constexpr uint32_t kFirstCluster = 2;
constexpr std::size_t kFatEntryBytes = 4;
constexpr uint32_t kFat32EntryMask = 0x0FFFFFFF;
constexpr uint32_t kFat32FirstEndMark = 0x0FFFFFF8;
constexpr uint32_t kExFatEntryMask = 0xFFFFFFFF;
constexpr uint32_t kExFatFirstEndMark = 0xFFFFFFF8;
constexpr uint8_t kExFatSectorShift = 9;
constexpr uint8_t kExFatMostClusterShift = 25;  // clusters of at most 32 MiB
// A root directory longer than this is a damaged chain, not a directory.
constexpr std::size_t kMostRootSectors = std::size_t{1} << 16;

static_assert(offsetof(FatBootSector, label) == 43 && offsetof(Fat32BootSector, label) == 71);
static_assert(offsetof(FatBootSector, extendedSignature) == 38 && offsetof(Fat32BootSector, extendedSignature) == 66);

// Where the clusters of a volume lie, and how its 32-bit FAT marks a chain's end.
struct ClusterGeometry {
  uint64_t fatStart = 0;   // sector of the first FAT's first sector on the card
  uint64_t heapStart = 0;  // sector of cluster 2 on the card
  uint64_t sectorsPerCluster = 0;
  uint64_t clusterCount = 0;
  uint32_t entryMask = 0;
  uint32_t firstEndMark = 0;
};

struct EntryPlace {
  std::size_t sector = 0;  // index into the root directory's sectors
  std::size_t entry = 0;   // index into that sector
};

// The volume's own sectors on the card. A transfer outside them is refused before it reaches the
// card, so no field of the volume, however damaged, can lead the writer elsewhere. The first thing
// that went wrong is kept for the result.
class VolumeView {
 public:
  VolumeView(SectorDevice& card, uint64_t start, uint64_t sectors) : card_(card), start_(start), end_(start + sectors) {}

  uint64_t Start() const { return start_; }
  bool Read(uint64_t sector, Sector& bytes) {
    if (!Inside(sector)) return Fail(LabelWrite::OutsideVolume);
    const int status = card_.ReadSectors(bytes.data(), 1, static_cast<uint32_t>(sector));
    return status == 0 || Fail(LabelWrite::ReadFailed, status);
  }
  bool Write(uint64_t sector, const Sector& bytes) {
    if (!Inside(sector)) return Fail(LabelWrite::OutsideVolume);
    const int status = card_.WriteSectors(bytes.data(), 1, static_cast<uint32_t>(sector));
    return status == 0 || Fail(LabelWrite::WriteFailed, status);
  }
  bool Inside(uint64_t sector) const { return sector >= start_ && sector < end_ && sector <= kLastSector; }
  // Notes why the label cannot be written; always false.
  bool Fail(LabelWrite outcome, int status = 0) {
    if (result_.outcome == LabelWrite::Written) result_ = LabelWriteResult{outcome, status};
    return false;
  }
  LabelWriteResult Result() const { return result_; }

 private:
  SectorDevice& card_;
  uint64_t start_;
  uint64_t end_;
  LabelWriteResult result_;
};

// A root directory read up to its end: where the label entry is, and where a new one could go.
struct RootDirectory {
  std::vector<uint64_t> sectors;
  std::vector<Sector> contents;
  std::optional<EntryPlace> label;
  std::optional<EntryPlace> free;

  uint8_t* Entry(EntryPlace place) { return contents[place.sector].data() + place.entry * kEntryBytes; }
  bool Store(VolumeView& volume, EntryPlace place) { return volume.Write(sectors[place.sector], contents[place.sector]); }
};

template <typename Record>
Record RecordOf(const Sector& bytes) {
  static_assert(sizeof(Record) == kSectorBytes);
  Record record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

// The sectors of the cluster chain that starts at `first`; none when the chain leaves the volume's
// clusters, a FAT sector cannot be read, or it runs on past any root directory (a loop).
std::optional<std::vector<uint64_t>> ChainSectors(VolumeView& card, const ClusterGeometry& volume, uint32_t first) {
  std::vector<uint64_t> sectors;
  Sector fat{};
  uint64_t fatSectorRead = 0;
  bool fatRead = false;
  for (uint32_t cluster = first;;) {
    if (cluster < kFirstCluster || cluster - kFirstCluster >= volume.clusterCount) {
      card.Fail(LabelWrite::OutsideVolume);
      return std::nullopt;
    }
    const uint64_t start = volume.heapStart + (cluster - kFirstCluster) * volume.sectorsPerCluster;
    for (uint64_t i = 0; i < volume.sectorsPerCluster; ++i) sectors.push_back(start + i);
    if (sectors.size() > kMostRootSectors) {
      card.Fail(LabelWrite::UnknownVolume);
      return std::nullopt;
    }
    if (!card.Inside(sectors.back())) {
      card.Fail(LabelWrite::OutsideVolume);
      return std::nullopt;
    }
    const uint64_t fatSector = volume.fatStart + uint64_t{cluster} * kFatEntryBytes / kSectorBytes;
    if (!fatRead || fatSector != fatSectorRead) {
      if (!card.Read(fatSector, fat)) return std::nullopt;
      fatSectorRead = fatSector;
      fatRead = true;
    }
    Le32 entry;
    std::memcpy(entry.bytes, fat.data() + uint64_t{cluster} * kFatEntryBytes % kSectorBytes, kFatEntryBytes);
    const uint32_t next = entry.Get() & volume.entryMask;
    if (next >= volume.firstEndMark) return sectors;
    cluster = next;
  }
}

bool IsFatLabelEntry(const uint8_t* entry) {
  const uint8_t attributes = entry[offsetof(DirectoryEntry, attributes)];
  return entry[0] != kDeletedEntryMark && attributes != kLongNameAttributes && (attributes & kAttributeVolumeLabel) != 0;
}

// Reads `sectors` up to the directory's end mark, noting the first label entry and the first free one.
std::optional<RootDirectory> ReadRoot(VolumeView& card, std::vector<uint64_t> sectors, bool exfat) {
  RootDirectory root;
  root.sectors = std::move(sectors);
  for (const uint64_t sector : root.sectors) {
    Sector& bytes = root.contents.emplace_back();
    if (!card.Read(sector, bytes)) return std::nullopt;
    for (std::size_t i = 0; i < kEntriesPerSector; ++i) {
      const EntryPlace place{root.contents.size() - 1, i};
      const uint8_t* entry = bytes.data() + i * kEntryBytes;
      const bool isLabel = exfat ? entry[0] == kEntryTypeVolumeLabel : IsFatLabelEntry(entry);
      const bool isFree = entry[0] == kEndOfDirectory || (exfat ? entry[0] < kExFatInUse : entry[0] == kDeletedEntryMark);
      if (isLabel && !root.label) root.label = place;
      if (isFree && !root.free) root.free = place;
      if (entry[0] == kEndOfDirectory) return root;
    }
  }
  return root;
}

bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The root directory's sectors of a FAT volume whose boot sector is `boot`.
std::optional<std::vector<uint64_t>> FatRootSectors(VolumeView& card, const Sector& boot) {
  const BiosParameterBlock bpb = RecordOf<FatBootSector>(boot).bpb;
  const uint64_t reserved = bpb.reservedSectors.Get();
  if (bpb.bytesPerSector.Get() != kSectorBytes || !IsPowerOfTwo(bpb.sectorsPerCluster) || reserved == 0 ||
      bpb.fatCount == 0) {
    card.Fail(LabelWrite::UnknownVolume);
    return std::nullopt;
  }
  if (bpb.fatSectors16.Get() != 0) {
    const uint64_t first = card.Start() + reserved + uint64_t{bpb.fatCount} * bpb.fatSectors16.Get();
    const uint64_t count = (uint64_t{bpb.rootEntries.Get()} * kEntryBytes + kSectorBytes - 1) / kSectorBytes;
    if (count == 0) {
      card.Fail(LabelWrite::UnknownVolume);
      return std::nullopt;
    }
    if (!card.Inside(first + count - 1)) {
      card.Fail(LabelWrite::OutsideVolume);
      return std::nullopt;
    }
    std::vector<uint64_t> sectors;
    for (uint64_t i = 0; i < count; ++i) sectors.push_back(first + i);
    return sectors;
  }
  const Fat32BootSector fat32 = RecordOf<Fat32BootSector>(boot);
  const uint64_t total = bpb.totalSectors16.Get() != 0 ? bpb.totalSectors16.Get() : bpb.totalSectors32.Get();
  const uint64_t metadata = reserved + uint64_t{bpb.fatCount} * fat32.fatSectors32.Get();
  if (fat32.fatSectors32.Get() == 0 || total <= metadata) {
    card.Fail(LabelWrite::UnknownVolume);
    return std::nullopt;
  }
  // A volume that claims more sectors than it has could place its root directory past its end.
  if (!card.Inside(card.Start() + total - 1)) {
    card.Fail(LabelWrite::OutsideVolume);
    return std::nullopt;
  }
  const ClusterGeometry volume{card.Start() + reserved, card.Start() + metadata, bpb.sectorsPerCluster,
                               (total - metadata) / bpb.sectorsPerCluster, kFat32EntryMask, kFat32FirstEndMark};
  return ChainSectors(card, volume, fat32.rootCluster.Get());
}

// The 11 bytes of a FAT label, padded with blanks.
FatName FatNameOf(const OemLabel& label) {
  FatName name;
  name.fill(' ');
  const auto end = std::find(label.begin(), label.end() - 1, 0);
  std::copy(label.begin(), end, name.begin());
  return name;
}

bool RewriteFatLabel(VolumeView& card, const Sector& boot, const OemLabel& label) {
  const std::optional<std::vector<uint64_t>> sectors = FatRootSectors(card, boot);
  if (!sectors) return false;
  std::optional<RootDirectory> root = ReadRoot(card, *sectors, false);
  if (!root) return false;
  const bool fat32 = RecordOf<FatBootSector>(boot).bpb.fatSectors16.Get() == 0;
  const Fat32BootSector fat32Boot = RecordOf<Fat32BootSector>(boot);
  const uint64_t backup = fat32 ? fat32Boot.backupBootSector.Get() : 0;
  Sector backupBytes{};
  const bool hasBackup = backup != 0 && backup < fat32Boot.bpb.reservedSectors.Get();
  if (hasBackup && !card.Read(card.Start() + backup, backupBytes)) return false;
  // The backup boot sector follows only while it is still the same as the boot sector.
  const bool backupMatches = hasBackup && backupBytes == boot;

  const bool removing = label[0] == 0;
  const FatName name = FatNameOf(label);
  FatName entryName = name;
  if (entryName[0] == kDeletedEntryMark) entryName[0] = kEscapedE5;
  if (root->label) {
    uint8_t* entry = root->Entry(*root->label);
    if (removing) {
      entry[0] = kDeletedEntryMark;
    } else {
      std::copy(entryName.begin(), entryName.end(), entry);
    }
    if (!root->Store(card, *root->label)) return false;
  } else if (!removing) {
    if (!root->free) return card.Fail(LabelWrite::RootFull);
    DirectoryEntry entry{};
    std::copy(entryName.begin(), entryName.end(), entry.name);
    entry.attributes = kAttributeVolumeLabel;
    std::memcpy(root->Entry(*root->free), &entry, sizeof entry);
    if (!root->Store(card, *root->free)) return false;
  }

  const std::size_t signatureAt = fat32 ? offsetof(Fat32BootSector, extendedSignature) : offsetof(FatBootSector, extendedSignature);
  const std::size_t labelAt = fat32 ? offsetof(Fat32BootSector, label) : offsetof(FatBootSector, label);
  if (boot[signatureAt] != kExtendedBootSignature) return true;
  Sector updated = boot;
  if (removing) {
    std::copy(std::begin(kNoName), std::end(kNoName), updated.begin() + labelAt);
  } else {
    std::copy(name.begin(), name.end(), updated.begin() + labelAt);
  }
  if (updated == boot) return true;
  if (!card.Write(card.Start(), updated)) return false;
  return !backupMatches || card.Write(card.Start() + backup, updated);
}

bool RewriteExFatLabel(VolumeView& card, const Sector& bootBytes, const ExFatLabel& label) {
  const ExFatBootSector boot = RecordOf<ExFatBootSector>(bootBytes);
  if (boot.bytesPerSectorShift != kExFatSectorShift ||
      boot.sectorsPerClusterShift > kExFatMostClusterShift - kExFatSectorShift || boot.numberOfFats == 0 ||
      boot.fatOffset.Get() == 0 || boot.clusterHeapOffset.Get() == 0) {
    return card.Fail(LabelWrite::UnknownVolume);
  }
  const ClusterGeometry volume{card.Start() + boot.fatOffset.Get(),
                               card.Start() + boot.clusterHeapOffset.Get(),
                               uint64_t{1} << boot.sectorsPerClusterShift,
                               boot.clusterCount.Get(),
                               kExFatEntryMask,
                               kExFatFirstEndMark};
  const std::optional<std::vector<uint64_t>> sectors = ChainSectors(card, volume, boot.firstClusterOfRootDirectory.Get());
  if (!sectors) return false;
  std::optional<RootDirectory> root = ReadRoot(card, *sectors, true);
  if (!root) return false;

  VolumeLabelDirectoryEntry entry{};
  entry.entryType = kEntryTypeVolumeLabel;
  uint8_t count = 0;
  while (count < std::size(entry.volumeLabel) && label[count] != 0) {
    entry.volumeLabel[count].Set(label[count]);
    ++count;
  }
  entry.characterCount = count;
  const std::optional<EntryPlace> place = root->label ? root->label : (count != 0 ? root->free : std::nullopt);
  if (!place) return count == 0 || card.Fail(LabelWrite::RootFull);
  std::memcpy(root->Entry(*place), &entry, sizeof entry);
  return root->Store(card, *place);
}

}  // namespace

LabelWriteResult RewriteVolumeLabel(SectorDevice& card, uint32_t volumeStart, uint32_t volumeSectors,
                                    const std::u16string& label) {
  const VolumeLabelForms forms = PrepareVolumeLabel(label);
  VolumeView volume(card, volumeStart, volumeSectors);
  Sector boot;
  if (!volume.Read(volumeStart, boot)) return volume.Result();
  if (!std::equal(std::begin(kBootSignature), std::end(kBootSignature), boot.begin() + kFatBootSignatureOffset)) {
    volume.Fail(LabelWrite::UnknownVolume);
    return volume.Result();
  }
  const bool exfat =
      std::equal(std::begin(kExFatFileSystemName), std::end(kExFatFileSystemName), boot.begin() + kFileSystemNameOffset);
  if (exfat) {
    RewriteExFatLabel(volume, boot, forms.exfatLabel);
  } else {
    RewriteFatLabel(volume, boot, forms.oemLabel);
  }
  return volume.Result();
}

}  // namespace cardwright
