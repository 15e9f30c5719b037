// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/progress_sink.h"
#include "cardwright/resources/program_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cardwright {
namespace {

// Records what a window would draw and when its events run.
class LineRecorder final : public ProgressSink {
 public:
  explicit LineRecorder(RunState& run) : ProgressSink(run, english_) {}
  void Create(const ProgressTexts&) override {}
  void Close() override {}
  void SetLineText(ProgressLine line, const std::string& text) override {
    EXPECT_EQ(line, ProgressLine::Format);
    events.push_back(text);
  }
  void PumpMessages() override { events.push_back("pump"); }
  std::vector<std::string> events;

 private:
  static inline const ProgramResources english_;
};

TEST(FormatProgress, ShowsEachWholePercentOnceAndCapsAt100) {
  RunState run;
  run.flags.FormatProgressEnabled = 1;
  LineRecorder sink(run);
  for (uint32_t position : {0u, 64u, 128u, 320u, 640u, 704u}) sink.ReportFormatProgress(position, 640);
  // 0 % equals the initial last percentage, 64 and 128 share 10 %, 704 is beyond the data area
  EXPECT_EQ(sink.events, (std::vector<std::string>{"Format  10%", "pump", "Format  20%", "pump", "Format  50%", "pump",
                                                   "Format 100%", "pump"}));
}

TEST(FormatProgress, SilentPassesLeaveTheLineAlone) {
  RunState run;
  LineRecorder sink(run);
  sink.ReportFormatProgress(320, 640);
  EXPECT_TRUE(sink.events.empty());
}

TEST(FormatProgress, LastPercentageOutlivesTheWindow) {
  RunState run;
  run.flags.FormatProgressEnabled = 1;
  LineRecorder(run).ReportFormatProgress(21, 64);
  EXPECT_EQ(run.lastFormatPercent, 32u);
  // The next run's window does not show the percentage the last one ended with.
  LineRecorder next(run);
  next.ReportFormatProgress(21, 64);
  next.ReportFormatProgress(22, 64);
  EXPECT_EQ(next.events, (std::vector<std::string>{"Format  34%", "pump"}));
}

}  // namespace
}  // namespace cardwright
