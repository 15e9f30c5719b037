// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// What both desktop programs do before their first window: answer --help and --version without
// a display, and end with one line instead of Qt's abort when no display can be opened.
namespace desktop_start {

enum class StartRequest { Start, Help, Version };

// The first of -h, --help, -V or --version among the arguments after the program name asks for a
// text instead of a window.
StartRequest ReadStartRequest(const std::vector<std::string>& arguments);

// Held while the application object connects to the display. Qt's messages meanwhile are kept;
// when the display cannot be opened the program ends with exit 1 and one line on standard error,
// "PROGRAM: cannot open a display: REASON", where Qt would abort with a core dump. Once the
// connection stands (Started, or the guard's end) the kept messages go to standard error.
class DisplayGuard {
 public:
  explicit DisplayGuard(std::string program);
  ~DisplayGuard();
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;

  void Started();
};

}  // namespace desktop_start
