// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace cardwright {

// Why a test that takes the card for itself (the speed test; `test` names it, "the speed test") did
// not get it or lost it: a card that cannot be read, is write-protected, has gone, is mounted and
// busy, is held by another program or is another card than its letter's. Nothing for other statuses.
std::optional<std::string> CardAccessStopText(int status, const std::string& test);

}  // namespace cardwright
