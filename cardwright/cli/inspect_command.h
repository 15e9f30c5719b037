// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

#include "cardwright/cli/arguments.h"

namespace cardwright::cli {

inline constexpr int kExitUnreadable = 2;  // inspect: the card cannot be read

// Reads the card and prints, field by field, whether its partition table and file system follow the
// layout rules for its capacity. Returns kExitOk when they do, kExitRefused when they do not,
// kExitUnreadable when the card cannot be read (or the arguments cannot be used).
int RunInspect(const InspectArguments& args, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
