#pragma once

#include <cstdint>

namespace cardwright {

// Flags a format run reads at its test points. Handlers that run while progress is being shown only
// set them: Cancel sets CancelRequested, a suspend or standby sets AbortRequested and PowerEvent.
struct RunFlags {
  int CancelRequested = 0;
  int AbortRequested = 0;
  int PowerEvent = 0;             // 4 suspend or hibernation, 5 standby
  int FormatProgressEnabled = 0;  // 1 only while the final format pass runs
};

// What the program keeps of format runs for its whole life. The progress window, the main window
// and the command line all drive this one object.
struct RunState {
  RunFlags flags;
  // The percentage the format line showed last. Never reset: a run's first report is shown unless
  // it equals the last one of the run before.
  uint32_t lastFormatPercent = 0;
};

}  // namespace cardwright
