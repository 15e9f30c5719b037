// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

#include "cardwright/cli/arguments.h"

namespace cardwright::cli {

// Runs the Format command on a drive: the same check, questions, format procedure and report as the
// Format button, with the progress lines on the terminal. Returns kExitOk when the card was
// formatted (the completion report was shown), kExitRefused when the check, the user or the format
// said no, kExitUsage when the arguments or the target cannot be used. With a `feed`, the run is one
// card of a batch: its progress, the serial it wrote and its message go there as records (batch_feed.h).
int RunFormat(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err, std::FILE* feed = nullptr);

}  // namespace cardwright::cli
