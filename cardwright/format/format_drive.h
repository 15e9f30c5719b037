// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/device_state.h"
#include "cardwright/device/format_options.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/capacity_check.h"
#include "cardwright/format/format_outcome.h"
#include "cardwright/format/format_result.h"
#include "cardwright/format/progress_sink.h"
#include "cardwright/format/speed_test.h"
#include "cardwright/platform/clock.h"

namespace cardwright {

// Everything a format run works with; the program holds each piece for its whole life.
struct FormatParts {
  DeviceState& device;
  EngineState& engine;
  ProgressSink& dialog;  // its run state carries the flags the run tests
  const Clock& clock;
};

// One complete format of the drive at `rootPath` ("E:\"): the whole card taken for the run, card
// checks, layout and label check, the erase phase of `type`, the format pass, the volume label and
// (FAT32) the housekeeping reset on the card the run still holds, then the card let go and its new
// partition table read by the system. Without the whole card (a file system that stays mounted,
// another program's hold, another name of the same storage in use) nothing is unmounted or written.
// `label` comes back as written, or empty when it was rejected. Returns a format_result value or a
// code passed up from the engine; `outcome` receives the erase results, notes, the new volume's
// figures and the record of what the run wrote. The run is complete only at 0 or 3; a card that was
// formatted but failed a step after the writes ends with kLabelNotWritten, kHousekeepingNotReset or
// kTableNotReread.
// The caller clears AbortRequested and LabelProblemFlags before and zeroes `outcome`.
// With `checkFlushSectors` above 0, a capacity check with flush regions of that size runs inside the
// hold, before the erase phase; a card it does not find genuine stops the run with
// kCapacityCheckStop before anything is formatted, the check's status and verdict in `outcome`. With
// `fit`, such a card is laid out at the size it keeps instead (outcome.fittedSectors), and the card
// checks let a card go on that fails the read of its last sector.
[[nodiscard]] int FormatDrive(FormatParts& parts, const std::string& rootPath, std::u16string& label,
                              int sizeAdjustment, FormatType type, FormatOutcome& outcome,
                              uint32_t checkFlushSectors = 0, bool fit = false);

// The card checks and the layout and label check of a format, reading the card only, without
// locking or unmounting anything. Without `lastSector`, a card that fails the read of its last sector
// passes the card checks (a run that fits the card to what it keeps).
[[nodiscard]] int DriveCheck(DeviceState& device, EngineState& engine, const Clock& clock, const std::string& rootPath,
                             const std::u16string& label, int sizeAdjustment, bool lastSector = true);

// The capacity check on its own: card checks (a card that fails the read of its last sector goes
// on), the volume held and its file systems taken off, the check, the volume given back. Returns 0
// with the verdict in `result`, a format_result value from the card checks, or what the check
// returned.
[[nodiscard]] int CapacityCheckDrive(DeviceState& device, const std::string& rootPath,
                                     const CapacityCheckOptions& options, RunFlags& flags,
                                     const CheckProgress& progress, CapacityCheckResult& result);

// Puts back what a capacity check kept (a journal after a check was cut short), holding the card as
// the check does, after `guard` made sure it is that card. 0 with the outcome in `outcome`, a
// format_result value from the card checks, capacity_check::kOtherCard, or the status of a card that
// went away.
[[nodiscard]] int RestoreCheckDrive(DeviceState& device, const std::string& rootPath, SavedRanges& saved,
                                    const RestoreGuard& guard, const CheckProgress& progress, RestoreOutcome& outcome);

// The speed test, on its own or after a format: the same card checks and hold as the capacity check,
// then the test over the space `request` names, the volume given back. Returns 0 with the figures in
// `result`, a format_result value from the card checks, or what the test returned.
[[nodiscard]] int SpeedTestDrive(DeviceState& device, const std::string& rootPath, const SpeedRequest& request,
                                 RunFlags& flags, const SpeedProgress& progress, SpeedTestResult& result);

}  // namespace cardwright
