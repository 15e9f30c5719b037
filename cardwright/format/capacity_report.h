// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/format/capacity_check.h"

namespace cardwright {

// A size the way card makers print it: decimal units with one figure after the point ("63.9 GB").
std::string MakerSize(uint64_t bytes);

// The verdict in plain words, with the size the card really has.
std::string CapacityVerdictText(const CapacityVerdict& verdict);

// Why a check ended without a verdict: `status` is what the check (or the steps that took the card
// for it) returned, not 0.
std::string CapacityCheckFailureText(int status);

// The name of a verdict kind for machines: "genuine", "fake" or "unreadable".
const char* CapacityVerdictName(CapacityVerdictKind kind);

}  // namespace cardwright
