#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cardwright/format/progress_sink.h"

namespace cardwright::cli {

// Shows the progress lines on a terminal: on an interactive one each line is redrawn in place, so
// the format line counts up on one row; in a pipe or log every update is a line of its own.
class TerminalProgress final : public ProgressSink {
 public:
  TerminalProgress(RunFlags& flags, std::FILE* out, bool interactive)
      : ProgressSink(flags), out_(out), interactive_(interactive) {}

  void ShowLine(ProgressLine line, const std::string& text) override;

  // Ends the line being redrawn, so that what follows starts on a fresh row.
  void Finish();

 private:
  std::FILE* out_;
  bool interactive_;
  std::optional<ProgressLine> openLine_;
};

// Asks a yes/no question on the terminal; only "y" or "yes" (any case) goes on.
bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out);

}  // namespace cardwright::cli
