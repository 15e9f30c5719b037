// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <vector>

#include "cardwright/cli/batch_card.h"

namespace cardwright::cli {

// How a batch's progress and results reach the user.
enum class BatchStyle {
  Terminal,  // one line per card, redrawn in place; a table at the end
  Log,       // a pipe or a log: a line per card when its phase changes; a table at the end
  Json,      // one JSON object a line for every event, and a summary object at the end
  Quiet,     // only the cards that did not succeed, on the error stream
};

// Shows the cards of a batch while they run, and what became of them.
class BatchView {
 public:
  BatchView(std::FILE* out, std::FILE* err, BatchStyle style, const std::vector<BatchCard>& cards)
      : out_(out), err_(err), style_(style), cards_(cards) {}

  // A bell after each card's end line, for a station on a terminal.
  void RingWhenDone() { bell_ = true; }

  void Started(const BatchCard& card);
  // The card's progress line changed; `newPhase` when it moved to another line or state.
  void Progressed(const BatchCard& card, bool newPhase);
  void Ended(const BatchCard& card);
  // The user's stop was passed on to the card's run, which stops at its next step.
  void Stopping(const BatchCard& card, const char* signalName);
  // Redraws the terminal's lines, so their times move on between records.
  void Tick();
  // The table of results, or the summary object.
  void Finish(int exitStatus);

 private:
  void Draw();

  std::FILE* out_;
  std::FILE* err_;
  BatchStyle style_;
  const std::vector<BatchCard>& cards_;
  bool drawn_ = false;
  bool bell_ = false;
};

}  // namespace cardwright::cli
