// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace glowdial {

// Fusion with its own light palette, so the window looks the same whatever the desktop prefers.
void useLightTheme();

// Loads a font file into the application and makes its first family the font of all text. Returns
// false, leaving the default font, when the file holds no usable font.
bool useFontFile(const QString& path);

} // namespace glowdial
