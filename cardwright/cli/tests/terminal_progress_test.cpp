#include "cardwright/cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace cardwright::cli {
namespace {

// Everything written to a FILE*, collected in memory.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* File() { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(TerminalProgress, RedrawsOneRowOnATerminal) {
  Capture out;
  RunFlags flags;
  flags.FormatProgressEnabled = 1;
  TerminalProgress progress(flags, out.File(), true);
  progress.ShowLine(ProgressLine::Format, "Format   0%");
  progress.ReportFormatProgress(50, 100);
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE");
  progress.Finish();
  EXPECT_EQ(out.Text(), "\rFormat   0%\033[K\rFormat  50%\033[K\n\rOverWrite ERASE\033[K\n");
}

TEST(TerminalProgress, WritesWholeLinesElsewhere) {
  Capture out;
  RunFlags flags;
  flags.FormatProgressEnabled = 1;
  TerminalProgress progress(flags, out.File(), false);
  progress.ShowLine(ProgressLine::Format, "Format   0%");
  progress.ReportFormatProgress(100, 100);
  progress.Finish();
  EXPECT_EQ(out.Text(), "Format   0%\nFormat 100%\n");
}

TEST(TerminalProgress, OnlyYesGoesOn) {
  const std::pair<std::string, bool> answers[] = {
      {"y\n", true}, {"yes\n", true}, {" YES \n", true}, {"Y", true},
      {"n\n", false}, {"\n", false}, {"", false}, {"yess\n", false}, {"no\ny\n", false},
  };
  for (const auto& [typed, expected] : answers) {
    std::FILE* in = std::tmpfile();
    std::fputs(typed.c_str(), in);
    std::rewind(in);
    Capture out;
    EXPECT_EQ(AskYesNo("Go on?", in, out.File()), expected) << '"' << typed << '"';
    EXPECT_EQ(out.Text(), "Go on? [y/N] ");
    std::fclose(in);
  }
}

}  // namespace
}  // namespace cardwright::cli
