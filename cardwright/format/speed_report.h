// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/format/speed_classes.h"
#include "cardwright/format/speed_test.h"

namespace cardwright {

// The measured figures in plain words, one line each: the allocation unit, sequential writing and
// reading, random writing and reading.
std::string SpeedFiguresText(const SpeedTestResult& result, bool auFromCard);

// One line for a class: its name, where the claim comes from, met or not, what it needs and what was
// measured.
std::string ClassVerdictText(const ClassVerdict& verdict);

// Why no class can be claimed from a run that was too short, or empty when it was long enough.
std::string ShortRunText(const SpeedFigures& figures);

// Why a speed test ended without figures: `status` is what the test (or the steps that took the card
// for it) returned, not 0. After a stop in the middle, it also says what the card holds.
std::string SpeedTestFailureText(int status, SpeedSpace space);

// Names for machines.
const char* JudgementName(Judgement judgement);    // "met", "not met", "undetermined"
const char* PhaseExtentName(PhaseExtent extent);   // "full", "space", "time"

}  // namespace cardwright
