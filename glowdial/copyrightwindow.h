// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

namespace glowdial {

inline constexpr char CopyrightWindowName[] = "copyrightWindow";

// Opens a new copyright window. It deletes itself when closed and does not keep the program running
// once the main window is gone; the caller need not keep the pointer.
QWidget* openCopyrightWindow();

} // namespace glowdial
