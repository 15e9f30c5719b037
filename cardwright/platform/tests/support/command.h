// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace cardwright::testing {

// Runs a program with the given arguments (no shell) and waits for it; its exit status, or -1 when it
// did not start or did not exit normally. Its standard output goes to `output` when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace cardwright::testing
