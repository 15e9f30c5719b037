// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// The one command the screen understands (set the backlight) and the presence test that goes with it.
// Both talk to the screen through hidapi and keep nothing between calls.

namespace glowdial {

// A failure as the user sees it: the window shows the text unchanged.
struct Error {
    std::string text;
    // Set when the system refused to open the screen (permission): what the user must do about it.
    std::string accessHint;
};

// True when at least one HID interface with the screen's ids is present. Opens nothing.
bool isScreenConnected();

// The device byte for a level already known to lie in 0..100, as two lower-case hex digits.
std::string transBrightnessLevel(int level);

// Sends one brightness report to the last matching HID interface. Returns the failure, if any.
std::optional<Error> setBrightness(int level);

} // namespace glowdial
