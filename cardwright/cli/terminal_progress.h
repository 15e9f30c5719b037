// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cardwright/cli/interrupts.h"
#include "cardwright/format/progress_sink.h"

namespace cardwright::cli {

// How the progress lines reach the user.
enum class ProgressStyle {
  Terminal,  // each line redrawn in its own row
  Log,       // a pipe or a log: a line when a line's state changes or its percentage reaches a quarter
  Silent,    // nothing (-q, --json)
};

// The progress window on a terminal: the notice and the three lines. Its pump is where a Ctrl-C
// reaches the run.
class TerminalProgress final : public ProgressSink {
 public:
  TerminalProgress(RunState& run, const ResourceModule& texts, std::FILE* out, ProgressStyle style,
                   const CtrlCWatch& ctrlC)
      : ProgressSink(run, texts), out_(out), style_(style), ctrlC_(ctrlC) {}

  void Create(const ProgressTexts& texts) override;
  void Close() override;
  void SetLineText(ProgressLine line, const std::string& text) override;
  void PumpMessages() override;

 private:
  struct LineState {
    std::string words;   // the text without its figures, as last written to a log
    int quarter = -1;    // the quarter of the percentage last written to a log
  };

  std::FILE* out_;
  ProgressStyle style_;
  const CtrlCWatch& ctrlC_;
  bool open_ = false;
  LineState lines_[3];
};

// A message of the program on the error stream: every line with the program's name in front.
void PrintError(std::FILE* err, const std::string& text);
// One percentage on the error stream, "cardwright-cli: Checking capacity:  42%": redrawn in place on a
// terminal, in a log a line at every `logStep` percent; nothing without a stream. Each Show first
// turns the Ctrl-C presses so far into run flags, so the run stops at its next step.
class PercentLine {
 public:
  PercentLine(std::FILE* err, const CtrlCWatch& ctrlC, RunFlags& flags, uint64_t logStep);

  void Show(const std::string& what, uint64_t done, uint64_t total);
  // Ends the line drawn in place.
  void End();

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  std::FILE* err_;
  bool interactive_;
  const CtrlCWatch& ctrlC_;
  RunFlags& flags_;
  uint64_t logStep_;
  std::string what_;
  uint64_t shown_ = kNone;
};

// Asks a yes/no question on the terminal; only "y" or "yes" (any case) goes on.
bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out);

}  // namespace cardwright::cli
