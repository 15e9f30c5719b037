// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_target.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>

#include "sdhost/drive_map_access.h"

namespace cardwright::cli {
namespace {

// "E:" or "E:\" in either case: the drive's letter; 0 for anything else, which is a path.
char DriveLetterOf(const std::string& target) {
  // The length is tested first, so target[1] and target[2] are read only where they exist; "E:\x"
  // has four characters and counts as a path.
  const bool shape = (target.size() == 2 || (target.size() == 3 && target[2] == '\\')) && target[1] == ':';
  if (!shape || !std::isalpha(static_cast<unsigned char>(target[0]))) return 0;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(target[0])));
}

std::string DriveText(char letter) { return std::string(1, static_cast<char>(std::toupper(letter))) + ":"; }

}  // namespace

// The body runs before the members are destroyed, so platform_ and its map can still be used here.
CardTarget::~CardTarget() {
  std::string ignored;  // a letter that cannot go now goes with the next refresh, this run having ended
  if (runLetter_ != 0) platform_.Map().RemoveLetter(runLetter_, ignored);
}

bool CardTarget::Open(const std::string& target, const std::vector<std::string>& cards, std::string& error) {
  platform::DriveMap& map = platform_.Map();
  char letter = 0;
  // The cards are mapped before the target is looked up, so the target may be the letter one of
  // them just got.
  for (const std::string& card : cards) {
    if (!map.AddCard(card, letter, error)) return false;
  }
  letter = DriveLetterOf(target);
  if (letter != 0) {
    if (!map.Refresh(error)) return false;
    if (!map.Target(letter)) {
      error = "there is no drive " + DriveText(letter) + " (cardwright-cli list shows the drives)";
      return false;
    }
    // Only ESTALE refuses the drive here; after another open failure Open goes on, and Recorded
    // returns false if the card still cannot be opened.
    if (!map.OpenCard(letter, O_RDONLY).Valid() && errno == ESTALE) {
      error = "the card in " + DriveText(letter) +
              " is not the one its drive letter was given to; list the drives again (cardwright-cli list)";
      return false;
    }
  } else {
    bool forRun = false;
    if (!map.AddRunCard(target, letter, forRun, error)) return false;
    // A letter that was not made for this run is not noted, so the destructor leaves it mapped.
    if (forRun) runLetter_ = letter;
  }
  drive_ = DriveText(letter);
  // Made only once the target is usable: Device() and LoadLibrary() dereference it, so they need
  // an Open that returned true.
  device_ = std::make_unique<DeviceState>(platform_.Roles(), false);
  return true;
}

bool CardTarget::Recorded(std::string& identity, std::string& path) {
  // drive_ holds the capital form, "E:", while the map is asked with the small letter, 'e', as in
  // Open.
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(drive_[0])));
  platform::DriveMap& map = platform_.Map();
  const std::optional<std::string> target = map.Target(letter);
  const platform::UniqueFd card = map.OpenCard(letter, O_RDONLY);
  char text[CARD_IDENTITY_BYTES];
  // Both outputs are set only after every step has succeeded, so a false return leaves them
  // unchanged.
  if (!target || !card.Valid() || !CardIdentityOf(card.Get(), text, sizeof text)) return false;
  identity = text;
  path = *target;
  return true;
}

bool CardTarget::LoadLibrary() { return device_->selector.LoadPrimaryVariant() == kPrimaryLoaded; }

}  // namespace cardwright::cli
