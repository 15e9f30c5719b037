// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

#include "cardwright/cli/arguments.h"

namespace cardwright::cli {

// Formats several cards at once (format with more than one target, or --all): one question names
// every card, then each card is the one target of a format run of its own, in a process of its own
// with its own exclusive hold and host library, at most --jobs at a time. A card that fails or is
// refused ends only its own run; Ctrl-C stops them all, and each says what it wrote. Returns 0 when
// every card was formatted completely, else the worst status of a card (WorseStatus).
int RunFormatBatch(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
