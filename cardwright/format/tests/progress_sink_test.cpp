#include "cardwright/format/progress_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cardwright {
namespace {

class LineRecorder final : public ProgressSink {
 public:
  using ProgressSink::ProgressSink;
  void ShowLine(ProgressLine line, const std::string& text) override {
    EXPECT_EQ(line, ProgressLine::Format);
    lines.push_back(text);
  }
  std::vector<std::string> lines;
};

TEST(FormatProgress, ShowsEachWholePercentOnceAndCapsAt100) {
  RunFlags flags;
  flags.FormatProgressEnabled = 1;
  LineRecorder sink(flags);
  for (uint32_t position : {0u, 64u, 128u, 320u, 640u, 704u}) sink.ReportFormatProgress(position, 640);
  // 0 % equals the initial last percentage, 64 and 128 share 10 %, 704 is beyond the data area
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"Format  10%", "Format  20%", "Format  50%", "Format 100%"}));
}

TEST(FormatProgress, SilentPassesLeaveTheLineAlone) {
  RunFlags flags;
  LineRecorder sink(flags);
  sink.ReportFormatProgress(320, 640);
  EXPECT_TRUE(sink.lines.empty());
}

TEST(FormatProgress, UsesTheOwnersWordForTheLine) {
  RunFlags flags;
  flags.FormatProgressEnabled = 1;
  LineRecorder sink(flags);
  sink.SetFormatLabel("Formatieren");
  sink.ReportFormatProgress(21, 64);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"Formatieren  32%"}));
}

}  // namespace
}  // namespace cardwright
