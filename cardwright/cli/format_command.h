#pragma once

#include <cstdio>

#include "cardwright/cli/arguments.h"

namespace cardwright::cli {

// Formats a card image the way the Format button does: checks the layout and the label before
// anything is written, asks for confirmation unless told not to, formats and prints the report.
// Returns kExitOk when the card was formatted, kExitRefused when the check, the user or the format
// said no, kExitUsage when the arguments or the target cannot be used.
int RunFormat(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace cardwright::cli
