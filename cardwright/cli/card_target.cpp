#include "cardwright/cli/card_target.h"

#include <cctype>

namespace cardwright::cli {
namespace {

// "E", "E:" or "E:\" in either case: the drive's letter; 0 for anything else.
char DriveLetterOf(const std::string& target) {
  const bool shape = (target.size() == 1 || (target.size() >= 2 && target[1] == ':')) &&
                     (target.size() <= 2 || (target.size() == 3 && target[2] == '\\'));
  if (!shape || !std::isalpha(static_cast<unsigned char>(target[0]))) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(target[0])));
}

}  // namespace

bool CardTarget::Open(const std::string& target, const std::vector<std::string>& cards, std::string& error) {
  platform::DriveMap& map = platform_.Map();
  char letter = 0;
  for (const std::string& card : cards) {
    if (!map.AddCard(card, letter, error)) return false;
  }
  letter = DriveLetterOf(target);
  if (letter != 0) {
    if (!map.Refresh(error)) return false;
    if (!map.Target(letter)) {
      error = "there is no drive " + std::string(1, static_cast<char>(std::toupper(letter))) +
              ": (cardwright-cli list shows the drives)";
      return false;
    }
  } else if (!map.AddCard(target, letter, error)) {
    return false;
  }
  drive_ = std::string(1, static_cast<char>(std::toupper(letter))) + ":";
  device_ = std::make_unique<DeviceState>(platform_.Roles(), false);
  return true;
}

bool CardTarget::LoadLibrary() { return device_->selector.LoadPrimaryVariant() == kPrimaryLoaded; }

}  // namespace cardwright::cli
