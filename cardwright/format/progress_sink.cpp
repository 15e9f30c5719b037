// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/progress_sink.h"

#include <algorithm>
#include <cstdio>

#include "cardwright/resources/string_table.h"

namespace cardwright {

void ProgressSink::ShowLine(ProgressLine line, const std::string& text) {
  SetLineText(line, text);
  PumpMessages();
}

void ProgressSink::ReportFormatProgress(uint32_t writePosition, uint32_t dataAreaStart) {
  if (run_.flags.FormatProgressEnabled == 0 || dataAreaStart == 0) return;
  // Compared as shown, capped at 100, so chunks written past the data-area start do not repaint.
  const uint64_t percent = std::min<uint64_t>(static_cast<uint64_t>(writePosition) * 100 / dataAreaStart, 100);
  if (percent == run_.lastFormatPercent) return;
  run_.lastFormatPercent = static_cast<uint32_t>(percent);
  char number[16];
  std::snprintf(number, sizeof number, " %3d%%", static_cast<int>(percent));
  ShowLine(ProgressLine::Format, texts_.LoadString(text::kFormatProgress) + number);
}

}  // namespace cardwright
