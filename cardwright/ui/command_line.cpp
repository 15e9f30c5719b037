#include "cardwright/ui/command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace cardwright {
namespace {

constexpr std::string_view kRetrySwitch = "/RETRY";
constexpr std::string_view kCheckApiSwitch = "/CHECKAPI";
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
    if (EqualsIgnoringCase(argument, kRetrySwitch)) {
      switches.retryMode = true;
    } else if (EqualsIgnoringCase(argument, kCheckApiSwitch)) {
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

}  // namespace cardwright
