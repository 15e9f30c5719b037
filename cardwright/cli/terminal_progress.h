#pragma once

#include <cstdio>
#include <string>

#include "cardwright/cli/interrupts.h"
#include "cardwright/format/progress_sink.h"

namespace cardwright::cli {

// The progress window on a terminal: the notice and the three lines, each redrawn in its own row on
// an interactive terminal; in a pipe or log every update is a line of its own. Its pump is where a
// Ctrl-C reaches the run.
class TerminalProgress final : public ProgressSink {
 public:
  TerminalProgress(RunState& run, const ResourceModule& texts, std::FILE* out, bool interactive, const CtrlCWatch& ctrlC)
      : ProgressSink(run, texts), out_(out), interactive_(interactive), ctrlC_(ctrlC) {}

  void Create(const ProgressTexts& texts) override;
  void Close() override;
  void SetLineText(ProgressLine line, const std::string& text) override;
  void PumpMessages() override;

 private:
  std::FILE* out_;
  bool interactive_;
  const CtrlCWatch& ctrlC_;
  bool open_ = false;
  // Per line, the text up to its sector figures as last written in a pipe or log.
  std::string written_[3];
};

// Asks a yes/no question on the terminal; only "y" or "yes" (any case) goes on.
bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out);

}  // namespace cardwright::cli
