// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "cardwright/resources/product_version.h"

namespace cardwright {
namespace {

constexpr std::string_view kRetrySwitch = "/RETRY";
constexpr std::string_view kCheckApiSwitch = "/CHECKAPI";
constexpr std::string_view kRetryOption = "--retry";
constexpr std::string_view kCheckApiOption = "--check-api";
constexpr std::string_view kCardOption = "--card";
constexpr std::string_view kCardOptionWithValue = "--card=";

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool ReadCommandLine(const std::vector<std::string>& arguments, ProgramSwitches& switches, std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (EqualsIgnoringCase(argument, kRetrySwitch) || argument == kRetryOption) {
      switches.retryMode = true;
    } else if (EqualsIgnoringCase(argument, kCheckApiSwitch) || argument == kCheckApiOption) {
      switches.checkApiMode = true;
    } else if (argument == kCardOption || argument.starts_with(kCardOptionWithValue)) {
      std::string path = argument == kCardOption ? (i + 1 < arguments.size() ? arguments[++i] : std::string())
                                                 : argument.substr(kCardOptionWithValue.size());
      if (path.empty()) {
        error = "--card needs the path of a card image or block device";
        return false;
      }
      switches.cards.push_back(std::move(path));
    }
  }
  return true;
}

std::string HelpText() {
  return "Usage: cardwright [--retry] [--check-api] [--card PATH]...\n"
         "Formats SD, SDHC and SDXC cards by the SD card file-system layout rules, in a window.\n"
         "\n"
         "  --retry, /RETRY          use the host library that tries a failed transfer again\n"
         "  --check-api, /CHECKAPI  offer the flash-erase types only for a card that answers the probe\n"
         "  --card PATH              map a card image file or a block device as a drive\n"
         "  -V, --version            print the version and exit\n"
         "  -h, --help               print this help and exit\n"
         "\n"
         "The window needs a display; a user other than root reaches cards through udisks2.\n"
         "cardwright-cli formats from a terminal.\n";
}

std::string VersionText() { return VersionLine("cardwright"); }

}  // namespace cardwright
