#pragma once

#include <ostream>

#include "cardwright/cli/arguments.h"

namespace cardwright::cli {

// Prints the layout a card of the given size gets. Returns kExitOk when it has one, kExitRefused
// when the size is refused.
int RunLayout(const LayoutArguments& args, std::ostream& out);

}  // namespace cardwright::cli
