// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace cardwright {

// What the program's command line asks for.
struct ProgramSwitches {
  bool retryMode = false;     // "/RETRY" or --retry: the host library that tries a failed transfer again
  bool checkApiMode = false;  // "/CHECKAPI" or --check-api: flash-erase types only for a card that answers the probe
  std::vector<std::string> cards;  // "--card PATH": card images or block devices to map as drives
};

// Reads the arguments after the program name. The two switches count in any letter case, in any
// order and as often as given, only as whole arguments, and so do their Linux spellings "--retry"
// and "--check-api" in small letters; other arguments are ignored. false, with
// `error` set, for a "--card" without a path.
bool ReadCommandLine(const std::vector<std::string>& arguments, ProgramSwitches& switches, std::string& error);

// What --help and --version print.
std::string HelpText();
std::string VersionText();

}  // namespace cardwright
