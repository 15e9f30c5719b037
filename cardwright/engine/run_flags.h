// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace cardwright {

// Flags a format run reads at its test points. Handlers that run while progress is being shown only
// set them: Cancel sets CancelRequested, a suspend or standby sets AbortRequested and PowerEvent.
struct RunFlags {
  int CancelRequested = 0;
  int AbortRequested = 0;
  int PowerEvent = 0;             // 4 suspend or hibernation, 5 standby
  int FormatProgressEnabled = 0;  // 1 only while the final format pass runs
};

// Power broadcasts of the system, by event number.
inline constexpr int kPowerSuspend = 4;
inline constexpr int kPowerStandby = 5;
inline constexpr int kPowerResumeSuspend = 7;
inline constexpr int kPowerResumeStandby = 8;

// A suspend or standby, or the resume from one, stops a run that is under way at its next test
// point; other events change nothing.
inline void RecordPowerBroadcast(RunFlags& flags, int event) {
  if (event == kPowerSuspend || event == kPowerResumeSuspend) {
    flags.PowerEvent = kPowerSuspend;
    flags.AbortRequested = 1;
  } else if (event == kPowerStandby || event == kPowerResumeStandby) {
    flags.PowerEvent = kPowerStandby;
    flags.AbortRequested = 1;
  }
}

}  // namespace cardwright
