// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/volume_driver.h"

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "cardwright/device/host_status.h"
#include "cardwright/engine/card_geometry.h"
#include "cardwright/engine/exfat_writer.h"
#include "cardwright/engine/fat_writer.h"
#include "cardwright/engine/partition_table.h"
#include "cardwright/engine/sector_stream.h"
#include "cardwright/engine/upcase_table.h"
#include "cardwright/engine/volume_label.h"
#include "cardwright/platform/text_conversion.h"

namespace cardwright {
namespace {

constexpr uint32_t kUpcaseSectors = (kUpcaseTableBytes + kSectorBytes - 1) / kSectorBytes;
constexpr std::size_t kLabelTextUnits = 63;

bool IsWriteRefusal(int status, LibraryVariant variant) {
  return status == kHostWriteProtected || (status == kHostWriteProtectedAlternate && variant == LibraryVariant::Alternate);
}

// What a pass or a plan ends with besides 0 and the card's own status; none is a status of the card.
constexpr int kPassStopped = 1;  // an abort, or (for a plan) no layout fits the card
constexpr int kPassWriteProtected = 4;
constexpr int kPassOutOfMemory = 4100;

// The result of a pass or a plan that did not end with 0.
EngineResult PassFailure(int status, LibraryVariant variant) {
  if (status == kPassWriteProtected) return EngineResult::WriteProtected;
  if (status == kPassOutOfMemory || (status == kHostOutOfMemory && variant == LibraryVariant::Primary)) {
    return EngineResult::OutOfMemory;
  }
  return EngineResult::Failed;
}

using Writer = std::function<int()>;

std::vector<Writer> FatVolumeWriters(SectorStream& stream, VolumeLayout& layout, uint32_t n, VolumeLabelForms& forms,
                                     const Clock& clock) {
  if (layout.fsKind != FileSystemKind::Fat32) {
    return {
        [&, n] { return WriteFatBootSector(stream, layout, n, clock); },
        [&] { return WriteFatTables(stream, layout); },
        [&] { return WriteRootDirectory(stream, layout, forms.oemLabel, clock); },
    };
  }
  std::vector<Writer> writers;
  for (BootCopy copy : {BootCopy::Main, BootCopy::Backup}) {
    writers.push_back([&, n, copy] { return WriteFat32BootSector(stream, layout, n, clock, copy); });
    writers.push_back([&, copy] { return WriteFsInfoSector(stream, layout, copy); });
    writers.push_back([&, copy] { return WriteBootTailSector(stream, layout, copy); });
  }
  writers.push_back([&] { return WriteFatTables(stream, layout); });
  writers.push_back([&] { return WriteRootDirectory(stream, layout, forms.oemLabel, clock); });
  return writers;
}

std::vector<Writer> ExFatVolumeWriters(SectorStream& stream, VolumeLayout& layout, uint32_t n,
                                       const VolumeLabelForms& forms, EngineRun& run) {
  // A boot region, and the up-case table, are written without a pause for an abort in between.
  return {
      [&, n] { return WriteExFatBootRegion(stream, layout, 0, n, run.state.oemParameters, run.clock); },
      [&, n] { return WriteExFatBootRegion(stream, layout, 12, n, run.state.oemParameters, run.clock); },
      [&] { return WriteExFatFat(stream, layout); },
      [&] { return WriteAllocationBitmap(stream, layout); },
      [&] {
        for (uint32_t i = 0; i < kUpcaseSectors; ++i) {
          if (const int status = WriteUpcaseTableSector(stream, layout, i, i + 1 == kUpcaseSectors); status != 0) {
            return status;
          }
        }
        return 0;
      },
      [&] { return WriteExFatRootDirectory(stream, layout, forms.exfatLabel); },
  };
}

void ClearShortForms(VolumeLabelForms& forms) {
  forms.oemLabel.fill(0);
  forms.oemLabelWide.fill(0);
  forms.exfatLabel.fill(0);
}

// One pass: verify only compares the partition table; write writes the whole volume.
int FormatVolume(EngineRun& run, std::u16string& label, bool verifyOnly, bool adjust) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunkBytes]());
  if (!buffer) return kPassOutOfMemory;
  VolumeLabelForms forms = PrepareVolumeLabel(label);

  PlannedVolume plan = PlanVolume(run.card, adjust, &run.flags);
  if (plan.status != 0) return plan.status;
  VolumeLayout& layout = plan.layout;
  layout.verifyOnly = verifyOnly ? 1 : 0;

  run.state.labelProblemFlags |= CheckVolumeLabel(forms, layout.fsKind);
  if (run.state.labelProblemFlags != 0) {
    ClearShortForms(forms);
    label.clear();
  }
  FillChunkNumbers(layout);
  if (run.flags.AbortRequested != 0) return kPassStopped;

  SectorStream stream(run.card, run.dialog, buffer.get(), layout, plan.n);
  // Whichever write comes first tells whether the card is write-protected.
  auto finish = [&](int status) {
    if (status != 0 && stream.WritePosition() == 0 && IsWriteRefusal(status, run.card.Variant())) {
      return kPassWriteProtected;
    }
    return status;
  };
  if (const int status = WritePartitionTable(stream, layout, plan.n); status != 0) return finish(status);
  if (run.flags.AbortRequested != 0) return kPassStopped;
  if (verifyOnly) return 0;

  if (layout.fsKind == FileSystemKind::ExFat) PlaceExFatSystemObjects(layout);
  const std::vector<Writer> writers = layout.fsKind == FileSystemKind::ExFat
                                          ? ExFatVolumeWriters(stream, layout, plan.n, forms, run)
                                          : FatVolumeWriters(stream, layout, plan.n, forms, run.clock);
  for (const Writer& writer : writers) {
    if (const int status = writer(); status != 0) return finish(status);
    if (run.flags.AbortRequested != 0) return kPassStopped;
  }
  if (const int status = run.card.FinishWrites(); status != 0) return finish(status);

  if (layout.fsKind == FileSystemKind::ExFat) {
    label.assign(forms.exfatLabel.data());
  } else {
    const auto* oem = reinterpret_cast<const char*>(forms.oemLabel.data());
    label = OemToUtf16(oem, kLabelTextUnits);
  }
  run.state.volumeReport = VolumeReport{plan.n - layout.systemSectors - layout.partitionStart,
                                        layout.sectorsPerCluster * kSectorBytes, layout.partitionStart,
                                        plan.n - layout.partitionStart, layout.fsKind};
  return 0;
}

}  // namespace

PlannedVolume PlanVolume(SectorDevice& card, bool adjust, const RunFlags* abortCheck) {
  PlannedVolume plan;
  uint64_t totalSectors = 0;
  plan.status = QueryCardGeometry(card, plan.n, totalSectors, plan.layout, adjust);
  if (plan.status != 0) return plan;
  if (abortCheck != nullptr && abortCheck->AbortRequested != 0) {
    plan.status = kPassStopped;
    return plan;
  }
  ApplyCapacityTables(plan.layout, totalSectors);
  if (plan.n == 0 || ComputeVolumeLayout(plan.n, plan.layout) != 0) plan.status = kPassStopped;
  return plan;
}

EngineResult FormatCard(EngineRun& run, std::u16string& label, bool adjust) {
  const int verify = FormatVolume(run, label, true, adjust);
  if (run.flags.AbortRequested != 0) return EngineResult::Aborted;
  const int write = FormatVolume(run, label, false, adjust);
  if (write == 0) return verify != 0 ? EngineResult::TableReplaced : EngineResult::Ok;
  return PassFailure(write, run.card.Variant());
}

EngineResult CheckVolumeLayout(EngineRun& run, const std::u16string& label, bool adjust) {
  const VolumeLabelForms forms = PrepareVolumeLabel(label);
  const PlannedVolume plan = PlanVolume(run.card, adjust, nullptr);
  if (plan.status != 0) return PassFailure(plan.status, run.card.Variant());
  return CheckVolumeLabel(forms, plan.layout.fsKind) != 0 ? EngineResult::LabelRejected : EngineResult::Ok;
}

}  // namespace cardwright
