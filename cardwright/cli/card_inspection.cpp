// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_inspection.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "cardwright/device/memory_card.h"
#include "cardwright/engine/exfat_records.h"
#include "cardwright/engine/fat_records.h"
#include "cardwright/engine/partition_table.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/progress_sink.h"
#include "cardwright/platform/clock.h"

namespace cardwright::cli {
namespace {

using Sector = std::array<uint8_t, kSectorBytes>;

// Checks a card's partition table and boot sector against what the engine itself writes, so the
// layout rules are not repeated here. InspectCard reads sector 0, formats in-memory cards as
// references, and picks the one whose first partition is as large as the card's. Compare then goes
// through tables of field offsets and records each field's expected and found value. The reference
// has to be chosen before the boot sector is read, because its layout says where that sector lies
// and which tables apply.
enum class Shown { Number, Text };

// A field's place in a sector, in bytes from the sector's start. Offset plus size must stay within
// one sector, as Show and Compare use them without a check of their own.
struct CheckedField {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
  Shown shown = Shown::Number;
};

constexpr std::size_t kFirstEntry = offsetof(MasterBootRecord, entries);
constexpr std::size_t kSecondEntry = kFirstEntry + sizeof(PartitionEntry);
constexpr std::size_t kSignature = offsetof(MasterBootRecord, signature);
constexpr std::size_t kBpb = offsetof(Fat32BootSector, bpb);

// The three entries after the first are compared as one field; being wider than 8 bytes, it is
// shown only as zero or not zero.
constexpr CheckedField kPartitionFields[] = {
    {"bootIndicator", kFirstEntry + offsetof(PartitionEntry, bootIndicator), 1},
    {"startChs", kFirstEntry + offsetof(PartitionEntry, startChs), 3},
    {"type", kFirstEntry + offsetof(PartitionEntry, type), 1},
    {"endChs", kFirstEntry + offsetof(PartitionEntry, endChs), 3},
    {"firstLba", kFirstEntry + offsetof(PartitionEntry, firstLba), 4},
    {"sectorCount", kFirstEntry + offsetof(PartitionEntry, sectorCount), 4},
    {"otherEntries", kSecondEntry, 3 * sizeof(PartitionEntry)},
    {"signature", kSignature, 2},
};

// The offsets come from the FAT32 record, but the table serves the other FAT kinds too, so the
// parameter block must start at the same place in both records.
constexpr CheckedField kBpbFields[] = {
    {"bytesPerSector", kBpb + offsetof(BiosParameterBlock, bytesPerSector), 2},
    {"sectorsPerCluster", kBpb + offsetof(BiosParameterBlock, sectorsPerCluster), 1},
    {"reservedSectors", kBpb + offsetof(BiosParameterBlock, reservedSectors), 2},
    {"fatCount", kBpb + offsetof(BiosParameterBlock, fatCount), 1},
    {"rootEntries", kBpb + offsetof(BiosParameterBlock, rootEntries), 2},
    {"totalSectors16", kBpb + offsetof(BiosParameterBlock, totalSectors16), 2},
    {"media", kBpb + offsetof(BiosParameterBlock, media), 1},
    {"fatSectors16", kBpb + offsetof(BiosParameterBlock, fatSectors16), 2},
    {"sectorsPerTrack", kBpb + offsetof(BiosParameterBlock, sectorsPerTrack), 2},
    {"heads", kBpb + offsetof(BiosParameterBlock, heads), 2},
    {"hiddenSectors", kBpb + offsetof(BiosParameterBlock, hiddenSectors), 4},
    {"totalSectors32", kBpb + offsetof(BiosParameterBlock, totalSectors32), 4},
};

// Kept apart from the FAT32 table because the FAT32 record has further fields after the parameter
// block, which move fsType to another offset.
constexpr CheckedField kFatFields[] = {
    {"fsType", offsetof(FatBootSector, fsType), 8, Shown::Text},
    {"signature", offsetof(FatBootSector, signature), 2},
};

constexpr CheckedField kFat32Fields[] = {
    {"fatSectors32", offsetof(Fat32BootSector, fatSectors32), 4},
    {"rootCluster", offsetof(Fat32BootSector, rootCluster), 4},
    {"fsInfoSector", offsetof(Fat32BootSector, fsInfoSector), 2},
    {"backupBootSector", offsetof(Fat32BootSector, backupBootSector), 2},
    {"fsType", offsetof(Fat32BootSector, fsType), 8, Shown::Text},
    {"signature", offsetof(Fat32BootSector, signature), 2},
};

// exFAT has no BIOS parameter block, so this table covers its boot sector alone and is not
// combined with kBpbFields.
constexpr CheckedField kExFatFields[] = {
    {"fileSystemName", offsetof(ExFatBootSector, fileSystemName), 8, Shown::Text},
    {"partitionOffset", offsetof(ExFatBootSector, partitionOffset), 8},
    {"volumeLength", offsetof(ExFatBootSector, volumeLength), 8},
    {"fatOffset", offsetof(ExFatBootSector, fatOffset), 4},
    {"fatLength", offsetof(ExFatBootSector, fatLength), 4},
    {"clusterHeapOffset", offsetof(ExFatBootSector, clusterHeapOffset), 4},
    {"clusterCount", offsetof(ExFatBootSector, clusterCount), 4},
    {"firstClusterOfRootDirectory", offsetof(ExFatBootSector, firstClusterOfRootDirectory), 4},
    {"fileSystemRevision", offsetof(ExFatBootSector, fileSystemRevision), 2},
    {"bytesPerSectorShift", offsetof(ExFatBootSector, bytesPerSectorShift), 1},
    {"sectorsPerClusterShift", offsetof(ExFatBootSector, sectorsPerClusterShift), 1},
    {"numberOfFats", offsetof(ExFatBootSector, numberOfFats), 1},
    {"signature", offsetof(ExFatBootSector, signature), 2},
};

std::string Show(const Sector& sector, const CheckedField& field) {
  const uint8_t* bytes = sector.data() + field.offset;
  if (field.shown == Shown::Text) {
    std::string text(reinterpret_cast<const char*>(bytes), field.size);
    // Replaces what is not printable ASCII with a dot. Bytes from 0x80 up are caught whether char
    // is signed, when they are below 0x20, or unsigned, when they are above 0x7E.
    std::replace_if(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '.');
    return text;
  }
  // Such a field does not fit the 64-bit value below.
  if (field.size > sizeof(uint64_t)) {
    const bool zero = std::all_of(bytes, bytes + field.size, [](uint8_t b) { return b == 0; });
    return zero ? "0" : "not zero";
  }
  uint64_t value = 0;
  // On-card numbers are little-endian, so the bytes are taken from the last to the first: 00 20 00
  // 00 gives 0x2000, shown as 8192.
  for (std::size_t i = field.size; i-- > 0;) value = value << 8 | bytes[i];
  return std::to_string(value);
}

template <std::size_t N>
void Compare(const std::string& area, const CheckedField (&fields)[N], const Sector& expected, const Sector& found,
             std::vector<InspectedField>& out) {
  for (const CheckedField& field : fields) {
    // The raw bytes decide, not the shown text: two fields that both read "not zero", or texts
    // with dots in the same places, can still differ.
    const bool same = std::equal(expected.begin() + static_cast<std::ptrdiff_t>(field.offset),
                                 expected.begin() + static_cast<std::ptrdiff_t>(field.offset + field.size),
                                 found.begin() + static_cast<std::ptrdiff_t>(field.offset));
    // Wide fields are shown in words, so they do not count as numeric even though they are not
    // text.
    const bool numeric = field.shown == Shown::Number && field.size <= sizeof(uint64_t);
    out.push_back({area, std::string(field.name), Show(expected, field), Show(found, field), same, numeric});
  }
}

// What the engine writes for this card: a format of an in-memory card of the same size, which
// stores only the sectors it is given.
struct Reference {
  // InspectCard initializes this struct by position, so the card has to stay ahead of the plan.
  MemoryCard card;
  PlannedVolume plan;
};

bool FormatReference(Reference& reference, bool adjust) {
  // The plan is kept in the reference, because InspectCard later takes the partition start and the
  // file system from it. A size that gets no plan ends here, without a format.
  reference.plan = PlanVolume(reference.card, adjust, nullptr);
  if (reference.plan.status != 0) return false;
  RunFlags flags;
  EngineState engine;
  // With a fixed time, the reference does not depend on when the inspection runs.
  const FixedClock clock(0, LocalDateTime{});
  EngineRun run{reference.card, flags, nullptr, clock, engine};
  std::u16string label;
  const EngineResult result = FormatCard(run, label, adjust);
  // A replaced table counts as a finished format as well.
  return result == EngineResult::Ok || result == EngineResult::TableReplaced;
}

PartitionEntry FirstEntry(const Sector& sector) {
  PartitionEntry entry;
  // Copied out byte by byte, as a sector buffer need not be aligned for the record.
  std::copy_n(sector.begin() + static_cast<std::ptrdiff_t>(kFirstEntry), sizeof entry,
              reinterpret_cast<uint8_t*>(&entry));
  return entry;
}

uint32_t EntrySectors(const Sector& sector) { return FirstEntry(sector).sectorCount.Get(); }

// Where the first partition ends, when it ends inside the card.
uint32_t EntryEnd(const Sector& sector, uint32_t userSectors) {
  const PartitionEntry entry = FirstEntry(sector);
  // Added in 64 bits, since the card's values can be anything: 0xFFFFFFFF + 2 would wrap to 1 in
  // 32 bits and pass for an end inside the card.
  const uint64_t end = uint64_t{entry.firstLba.Get()} + entry.sectorCount.Get();
  // A start of 8192 and 100000 sectors end at 108192. On a card of 120000 sectors that is
  // returned; on one of exactly 108192 the result is 0, as the partition then fills the card.
  return end != 0 && end < userSectors ? static_cast<uint32_t>(end) : 0;
}

}  // namespace

CardInspection InspectCard(SectorDevice& card) {
  CardInspection inspection;
  CardIdentity identity;
  Sector found{};
  inspection.cardStatus = card.IdentifyCard(identity);
  if (inspection.cardStatus == 0) inspection.cardStatus = card.ReadSectors(found.data(), 1, 0);
  // The status is still Unreadable here, its default, and no field has been compared.
  if (inspection.cardStatus != 0) return inspection;
  inspection.userSectors = identity.userSectors;
  inspection.protectedSectors = identity.protectedSectors;
  // Holds from here on unless every field turns out to follow, so a card whose size gets no layout
  // is reported as Differs too.
  inspection.status = InspectionStatus::Differs;

  // The references take over the card's two sizes and its variant, so that the engine plans for
  // them as it would for the card itself.
  Reference plain{MemoryCard(identity.userSectors, identity.protectedSectors, card.Variant()), {}};
  Reference adjusted{MemoryCard(identity.userSectors, identity.protectedSectors, card.Variant()), {}};
  const bool plainLayout = FormatReference(plain, false);
  const bool adjustedLayout = FormatReference(adjusted, true);
  inspection.hasLayout = plainLayout;
  // Without the plain layout there is nothing to compare with. A failed adjusted one merely rules
  // out that alternative.
  if (!plainLayout) return inspection;
  // A card formatted with its size adjusted to whole cylinders follows the rules as well.
  inspection.sizeAdjusted = adjustedLayout && EntrySectors(found) != EntrySectors(plain.card.Sector(0)) &&
                            EntrySectors(found) == EntrySectors(adjusted.card.Sector(0));
  // A card laid out at the size it keeps follows the rules for a card that ends where its partition does.
  const uint32_t end = EntryEnd(found, identity.userSectors);
  // Built even when `end` is 0, but formatted only if the checks below get that far.
  Reference fitted{MemoryCard(end, identity.protectedSectors, card.Variant()), {}};
  // The order of the conditions matters: FormatReference has to fill the fitted card before its
  // sector 0 is read, and it is skipped when an earlier check already rules the fit out.
  if (!inspection.sizeAdjusted && end != 0 && EntrySectors(found) != EntrySectors(plain.card.Sector(0)) &&
      FormatReference(fitted, false) && EntrySectors(found) == EntrySectors(fitted.card.Sector(0))) {
    inspection.fittedSectors = end;
  }
  // At most one alternative is set, because the fit is tried only when the size was not adjusted.
  // If neither matched, the plain layout shows how the card differs.
  const Reference& reference = inspection.fittedSectors != 0 ? fitted : inspection.sizeAdjusted ? adjusted : plain;
  const VolumeLayout& layout = reference.plan.layout;
  inspection.fsKind = layout.fsKind;

  Compare("partition table", kPartitionFields, reference.card.Sector(0), found, inspection.fields);
  // The place comes from the reference, not from the card's own entry. A card whose partition
  // starts elsewhere shows a differing firstLba and is still read at the expected sector.
  const uint32_t bootSector = layout.partitionStart;
  Sector boot{};
  // When this read fails, the partition table's fields stay in the result, next to the Unreadable
  // status and the card's error.
  if (const int status = card.ReadSectors(boot.data(), 1, bootSector); status != 0) {
    inspection.status = InspectionStatus::Unreadable;
    inspection.cardStatus = status;
    return inspection;
  }
  const Sector expectedBoot = reference.card.Sector(bootSector);
  if (layout.fsKind == FileSystemKind::ExFat) {
    Compare("boot sector", kExFatFields, expectedBoot, boot, inspection.fields);
  } else {
    // FAT boot sectors are compared in two steps, the shared parameter block first and then the
    // fields of their own kind.
    Compare("boot sector", kBpbFields, expectedBoot, boot, inspection.fields);
    if (layout.fsKind == FileSystemKind::Fat32) {
      Compare("boot sector", kFat32Fields, expectedBoot, boot, inspection.fields);
    } else {
      Compare("boot sector", kFatFields, expectedBoot, boot, inspection.fields);
    }
  }
  // The list is never empty here, as the partition table's fields are already in it; all_of would
  // be true for an empty one.
  const bool all = std::all_of(inspection.fields.begin(), inspection.fields.end(),
                               [](const InspectedField& field) { return field.follows; });
  if (all) inspection.status = InspectionStatus::Follows;
  return inspection;
}

}  // namespace cardwright::cli
