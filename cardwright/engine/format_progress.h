// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright {

// What the engine tells about a format pass while it writes: how far the write position has come
// towards the data area. The progress window behind it decides what, if anything, to show.
class FormatProgress {
 public:
  virtual ~FormatProgress() = default;
  // writePosition is the next sector to be written; dataAreaStart the sector where the data area begins.
  virtual void ReportFormatProgress(uint32_t writePosition, uint32_t dataAreaStart) = 0;
};

}  // namespace cardwright
