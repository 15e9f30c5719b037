#include "cardwright/format/progress_sink.h"

#include <algorithm>
#include <cstdio>

namespace cardwright {

void ProgressSink::ReportFormatProgress(uint32_t writePosition, uint32_t dataAreaStart) {
  if (flags_.FormatProgressEnabled == 0 || dataAreaStart == 0) return;
  // Compared as shown, capped at 100, so chunks written past the data-area start do not repaint.
  const uint64_t percent = std::min<uint64_t>(static_cast<uint64_t>(writePosition) * 100 / dataAreaStart, 100);
  if (percent == lastFormatPercent_) return;
  lastFormatPercent_ = percent;
  char number[16];
  std::snprintf(number, sizeof number, " %3d%%", static_cast<int>(lastFormatPercent_));
  ShowLine(ProgressLine::Format, formatLabel_ + number);
}

}  // namespace cardwright
