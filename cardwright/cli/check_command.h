// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

#include "cardwright/cli/arguments.h"

namespace cardwright::cli {

inline constexpr int kExitGenuine = 0;
inline constexpr int kExitFake = 1;
inline constexpr int kExitNoVerdict = 2;  // the card failed reads or writes, or the check could not run or was stopped
inline constexpr int kExitNotRestored = 3;  // what the card held could not be put back; the journal stays

// Runs the capacity check on a drive after asking (unless --yes), with a progress line on the error
// stream, and prints the verdict in plain words or as JSON; or, with --restore, puts back what an
// interrupted check kept in its journal.
int RunCheck(const CheckArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
