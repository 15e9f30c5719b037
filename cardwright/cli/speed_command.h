// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/card_target.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/format/drive_facts.h"
#include "cardwright/format/speed_classes.h"
#include "cardwright/format/speed_test.h"

namespace cardwright::cli {

inline constexpr int kExitClassesMet = 0;
inline constexpr int kExitClassNotMet = 1;
inline constexpr int kExitNoSpeedVerdict = 2;  // no figures, or too few to call a class met or not

// Why the drive cannot be timed honestly (an image file, a loop device through the page cache);
// empty when it can.
std::string SpeedTargetRefusal(const DriveFacts& facts);

// A speed test and what came of it.
struct SpeedOutcome {
  int status = 0;  // 0: the figures are in `result`; else why there are none
  SpeedSpace space = SpeedSpace::WholeCard;
  SpeedTestResult result;
  bool auFromCard = false;               // the allocation unit comes from the card's SD status
  std::vector<ClassVerdict> verdicts;    // the classes the card claims, then those --class adds
  std::vector<const SpeedClass*> highestMet;
};

// The speed test on the drive of `target` after the card checks and with the hold that check and
// format take, with a progress line on `err` (null: none) and Ctrl-C counted by `ctrlC`; then the
// classes judged.
SpeedOutcome RunSpeedTest(CardTarget& target, const DriveFacts& facts, SpeedSpace space, bool adjust,
                          const std::vector<std::string>& labelClasses, CtrlCWatch& ctrlC, std::FILE* err);

// The report in plain words: the registers, the figures, a line per class and what limits them.
void PrintSpeedReport(const SpeedOutcome& outcome, const DriveFacts& facts, std::FILE* out);

// The report as one object (the keys the manual page lists); null for a test without figures.
nlohmann::ordered_json SpeedJson(const SpeedOutcome& outcome, const DriveFacts& facts);

// kExitClassesMet when every class judged is met (or, with none claimed, the figures are whole),
// kExitClassNotMet when one is not, kExitNoSpeedVerdict otherwise.
int SpeedExitStatus(const SpeedOutcome& outcome);

// The speed command: asks (unless --yes), tests the whole card and prints the report or JSON.
int RunSpeed(const SpeedArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
