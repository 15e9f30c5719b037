// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/card_station.h"
#include "cardwright/cli/check_command.h"
#include "cardwright/cli/format_batch.h"
#include "cardwright/cli/format_command.h"
#include "cardwright/cli/inspect_command.h"
#include "cardwright/cli/layout_command.h"
#include "cardwright/cli/list_command.h"
#include "cardwright/cli/speed_command.h"
#include "cardwright/platform/disk_arrivals.h"

namespace {

// Parses the command line and hands the matching argument group to one command, whose return value
// becomes the exit status. Commands get the standard streams as parameters rather than reaching
// for them. An exception derived from std::exception that escapes a command is caught in main,
// printed, and turned into kExitRefused.
int Run(int argc, char** argv) {
  using namespace cardwright::cli;
  // Skips the program name. The views point into argv, which lives as long as the process.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  Arguments parsed;
  std::string error;
  if (ParseArguments(args, parsed, error) != kExitOk) {
    std::fprintf(stderr, "cardwright-cli: %s\n", error.c_str());
    return kExitUsage;
  }
  switch (parsed.command) {
    case Command::Help:
      std::fputs(UsageText().c_str(), stdout);
      return kExitOk;
    case Command::Version:
      std::fputs(VersionText().c_str(), stdout);
      return kExitOk;
    case Command::Layout: {
      const int status = RunLayout(parsed.layout, std::cout);
      // This command writes through std::cout, not stdout, so its text is flushed here before the
      // status is returned.
      std::cout.flush();
      return status;
    }
    case Command::Format:
      // One target without the all option takes the single-card path; two targets, or the option
      // alone, take the batch path.
      if (parsed.format.all || parsed.format.targets.size() > 1) {
        return RunFormatBatch(parsed.format, stdin, stdout, stderr);
      }
      return RunFormat(parsed.format, stdin, stdout, stderr);
    case Command::Inspect:
      return RunInspect(parsed.inspect, stdout, stderr);
    case Command::List:
      return RunList(parsed.list, stdout, stderr);
    case Command::Check:
      if (parsed.check.all || parsed.check.targets.size() > 1) {
        return RunCheckBatch(parsed.check, stdin, stdout, stderr);
      }
      return RunCheck(parsed.check, stdin, stdout, stderr);
    case Command::Speed:
      return RunSpeed(parsed.speed, stdin, stdout, stderr);
    case Command::Watch: {
      cardwright::platform::UdevDiskArrivals arrivals;
      return RunWatch(parsed.watch, arrivals, cardwright::platform::BlockDeviceRoots{}, stdin, stdout, stderr);
    }
  }
  // Reached only when the command holds a value with no case above.
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cardwright-cli: %s\n", e.what());
  }
  return cardwright::cli::kExitRefused;
}
