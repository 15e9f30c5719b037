// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/card_batch.h"

namespace cardwright::cli {

// The format as a batch runs it on each card: with `args`' options, asking nothing, telling in JSON.
// `args` must outlive the command.
BatchCommand FormatBatchCommand(const FormatArguments& args);

// Whether --label, if given, is UTF-8 text; says so on `err` when it is not.
bool LabelIsText(const FormatArguments& args, std::FILE* err);

// Formats several cards at once (format with more than one target, or --all) as RunBatch runs a
// command: each card is the one target of a format run of its own, with the same options, after one
// question. Returns 0 when every card was formatted completely, else the worst status of a card.
int RunFormatBatch(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

// Checks the capacity of several cards at once (check with more than one target, or --all) the same
// way. Returns 0 when every card is genuine, else the worst status of a card.
int RunCheckBatch(const CheckArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
