// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/sector_device.h"
#include "cardwright/engine/format_progress.h"
#include "cardwright/engine/oem_parameters.h"
#include "cardwright/engine/run_flags.h"
#include "cardwright/engine/volume_layout.h"
#include "cardwright/platform/clock.h"

namespace cardwright {

// What a successful write pass leaves for the result report.
struct VolumeReport {
  uint32_t dataSectors = 0;
  uint32_t clusterBytes = 0;
  uint32_t partitionStart = 0;
  uint32_t partitionSectors = 0;
  FileSystemKind fsKind = FileSystemKind::None;
};

// Engine state that outlives one format: the program owns one and hands it to every call.
struct EngineState {
  OemParameterList oemParameters;
  uint32_t labelProblemFlags = 0;  // cleared by the caller before a format
  VolumeReport volumeReport;
};

// Everything one engine call works with.
struct EngineRun {
  SectorDevice& card;
  RunFlags& flags;
  FormatProgress* dialog;  // null for a run that shows nothing
  const Clock& clock;
  EngineState& state;
};

// What FormatCard and CheckVolumeLayout end with.
enum class EngineResult {
  Ok,              // checked, or formatted over a partition table that was already the one written
  TableReplaced,   // formatted; the partition table changed
  Aborted,         // a stop came between the passes
  WriteProtected,  // the card refused the first write as write-protected
  LabelRejected,   // the label has characters its file system cannot hold
  OutOfMemory,
  Failed,  // no layout fits the card, or the card failed a read or write
};

// The layout the card gets as it is now: status 0, 1 when it can have none (refused size, too small,
// no consistent FAT), the card's own status, or 1 when abortCheck shows an abort after the card query.
// n is the volume's size after the adjustment and the clamps.
struct PlannedVolume {
  int status = 0;
  VolumeLayout layout;
  uint32_t n = 0;
};
PlannedVolume PlanVolume(SectorDevice& card, bool adjust, const RunFlags* abortCheck);

// Formats the card's user area: a verify pass that compares the card's partition table with the one
// it would write, then the write pass. `label` comes back as written, or empty when it was rejected.
[[nodiscard]] EngineResult FormatCard(EngineRun& run, std::u16string& label, bool adjust);

// Computes the layout and checks the label without writing.
[[nodiscard]] EngineResult CheckVolumeLayout(EngineRun& run, const std::u16string& label, bool adjust);

}  // namespace cardwright
