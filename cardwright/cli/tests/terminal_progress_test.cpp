// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cardwright/device/io_halt.h"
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
  TerminalProgress progress(run, texts, out.File(), ProgressStyle::Terminal, ctrlC);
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

TEST(TerminalProgress, ALogGetsALineForEachStateAndQuarter) {
  Capture out;
  RunState run;
  const ProgramResources texts;
  run.flags.FormatProgressEnabled = 1;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, out.File(), ProgressStyle::Log, ctrlC);
  progress.Create(kTexts);
  progress.ShowLine(ProgressLine::FlashErase, "Flash ERASE  10%");
  // Neither the sector figures nor a percentage within the same quarter make a line.
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE   1% [256 / 16384]");
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE   3% [768 / 16384]");
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE  26% [4352 / 16384]");
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE CANCEL");
  // The format line starts from the run's last percentage, 0, so its first line is at 1%.
  for (uint32_t written = 0; written <= 100; ++written) progress.ReportFormatProgress(written, 100);
  EXPECT_EQ(out.Text(),
            "Notice\nOverWrite ERASE   0%\nFlash ERASE OFF\nFormat   0%\nFlash ERASE  10%\n"
            "OverWrite ERASE   1% [256 / 16384]\nOverWrite ERASE  26% [4352 / 16384]\nOverWrite ERASE CANCEL\n"
            "Format   1%\nFormat  25%\nFormat  50%\nFormat  75%\nFormat 100%\n");
}

TEST(TerminalProgress, SilentWritesNothing) {
  Capture out;
  RunState run;
  const ProgramResources texts;
  run.flags.FormatProgressEnabled = 1;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, out.File(), ProgressStyle::Silent, ctrlC);
  progress.Create(kTexts);
  progress.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE  50%");
  progress.ReportFormatProgress(100, 100);
  EXPECT_EQ(out.Text(), "");
}

// A real SIGINT while watched only counts; the pump turns the first into a stop of the whole run at
// its next test point. A second one, or SIGTERM, halts every card transfer at once.
TEST(TerminalProgress, CtrlCStopsTheRunAndASecondOneOrSigtermHaltsIt) {
  RunFlags flags;
  ApplyCtrlC(0, flags);
  EXPECT_EQ(flags.CancelRequested + flags.AbortRequested, 0);

  struct Case {
    std::vector<int> signals;
    bool halted;
    const char* name;
    int exitStatus;
  };
  const Case cases[] = {
      {{SIGINT}, false, "Ctrl-C", 130},
      {{SIGINT, SIGINT}, true, "Ctrl-C", 130},
      {{SIGTERM}, true, "SIGTERM", 143},
  };
  for (const Case& c : cases) {
    Capture out;
    RunState run;
    const ProgramResources texts;
    CtrlCWatch ctrlC;
    TerminalProgress progress(run, texts, out.File(), ProgressStyle::Silent, ctrlC);
    progress.Create(kTexts);
    ctrlC.Start();
    EXPECT_FALSE(IoHaltRequested());
    for (const int signal : c.signals) std::raise(signal);
    progress.PumpMessages();
    ctrlC.Stop();
    EXPECT_EQ(run.flags.CancelRequested, 1);
    EXPECT_EQ(run.flags.AbortRequested, 1);
    EXPECT_EQ(IoHaltRequested(), c.halted);
    EXPECT_STREQ(ctrlC.SignalName(), c.name);
    EXPECT_EQ(ctrlC.ExitStatus(), c.exitStatus);
  }
  ClearIoHalt();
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
