// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/engine/run_flags.h"

namespace cardwright {

// What the program keeps of format runs for its whole life. The progress window, the main window
// and the command line all drive this one object.
struct RunState {
  RunFlags flags;
  // The percentage the format line showed last. Never reset: a run's first report is shown unless
  // it equals the last one of the run before.
  uint32_t lastFormatPercent = 0;
};

}  // namespace cardwright
