#include "cardwright/cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "cardwright/resources/program_resources.h"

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

const ProgressTexts kTexts{"Cancel", "Notice", "OverWrite ERASE   0%", "Flash ERASE OFF", "Format   0%"};

TEST(TerminalProgress, RedrawsEachLineInItsRowOnATerminal) {
  Capture out;
  RunState run;
  const ProgramResources texts;
  run.flags.FormatProgressEnabled = 1;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, out.File(), true, ctrlC);
  progress.Create(kTexts);
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE  50%");
  progress.ReportFormatProgress(50, 100);
  progress.Close();
  progress.ShowLine(ProgressLine::Format, "not shown once closed");
  EXPECT_EQ(out.Text(),
            "Notice\nOverWrite ERASE   0%\nFlash ERASE OFF\nFormat   0%\n"
            "\033[3A\rOverWrite ERASE  50%\033[K\033[3B\r"
            "\033[1A\rFormat  50%\033[K\033[1B\r");
}

TEST(TerminalProgress, WritesWholeLinesElsewhere) {
  Capture out;
  RunState run;
  const ProgramResources texts;
  run.flags.FormatProgressEnabled = 1;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, out.File(), false, ctrlC);
  progress.Create(kTexts);
  progress.ShowLine(ProgressLine::FlashErase, "Flash ERASE  10%");
  // Only a change of the percentage makes a line; the sector figures alone do not.
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE   1% [256 / 16384]");
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE   1% [512 / 16384]");
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE   3% [768 / 16384]");
  progress.ReportFormatProgress(100, 100);
  EXPECT_EQ(out.Text(),
            "Notice\nOverWrite ERASE   0%\nFlash ERASE OFF\nFormat   0%\nFlash ERASE  10%\n"
            "OverWrite ERASE   1% [256 / 16384]\nOverWrite ERASE   3% [768 / 16384]\nFormat 100%\n");
}

TEST(TerminalProgress, CtrlCCancelsThenAborts) {
  RunFlags flags;
  ApplyCtrlC(0, flags);
  EXPECT_EQ(flags.CancelRequested + flags.AbortRequested, 0);
  ApplyCtrlC(1, flags);
  EXPECT_EQ(flags.CancelRequested, 1);
  EXPECT_EQ(flags.AbortRequested, 0);
  ApplyCtrlC(2, flags);
  EXPECT_EQ(flags.AbortRequested, 1);

  // A real SIGINT while watched only counts, and reaches the flags through the pump.
  Capture out;
  RunState run;
  const ProgramResources texts;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, out.File(), false, ctrlC);
  ctrlC.Start();
  std::raise(SIGINT);
  progress.PumpMessages();
  EXPECT_EQ(run.flags.CancelRequested, 1);
  EXPECT_EQ(run.flags.AbortRequested, 0);
  std::raise(SIGINT);
  progress.PumpMessages();
  EXPECT_EQ(run.flags.AbortRequested, 1);
  ctrlC.Stop();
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
