// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "cardwright/format/drive_facts.h"

namespace cardwright::cli {

enum class CardRunState { Waiting, Running, Ended };

// One card of a batch: what names it, and how its run goes.
struct BatchCard {
  using Clock = std::chrono::steady_clock;

  std::string drive;  // "E:"
  DriveFacts facts;   // facts.path is the device or image
  CardRunState state = CardRunState::Waiting;
  bool started = false;  // false for a card whose run never began
  // The progress line it showed last.
  int row = -1;
  int percent = -1;
  std::string text;
  Clock::time_point begun;
  Clock::time_point ended;
  Clock::time_point phaseBegun;
  int phaseFirstPercent = 0;
  // How the run ended.
  int status = 0;                  // its exit status
  std::string result;              // what became of the card in a word or two: "formatted", "stopped"...
  std::string message;             // its last message
  std::string serial;              // of the volume it wrote; empty when it wrote none
  nlohmann::ordered_json outcome;  // what the run reported as JSON; null when it reported nothing
};

// The worse of two exit statuses: a stop by a signal (128 + the signal), then 2 (a target that could not
// be used; for check also no verdict), then 1 (not formatted; a fake card), then 3 (formatted with a
// fault), then 0.
int WorseStatus(int a, int b);
// The same for checks: a stop by a signal, then 3 (what a card held was not put back), then 2 (no
// verdict), then 1 (a fake card), then 0.
int WorseCheckStatus(int a, int b);

// The card's run time as "m:ss" (up to now while it runs).
std::string RunTime(const BatchCard& card);

}  // namespace cardwright::cli
