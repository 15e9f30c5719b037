// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace cardwright::platform {

// Runs the program at an absolute path with exactly these arguments and this environment, without a
// shell, its input and output on /dev/null, and waits for it. The program's exit status, or -1 when
// it could not be started or did not end normally.
int RunProgram(const std::string& path, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment);

// A fixed environment for the system tools the program runs: nothing of the caller's own.
std::vector<std::string> ToolEnvironment();

}  // namespace cardwright::platform
