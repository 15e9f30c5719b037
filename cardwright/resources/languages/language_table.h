// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/resources/string_library.h"

extern "C" {
// The one entry of a language library, found by name when the program loads it.
[[gnu::visibility("default")]] const CardwrightStringTable* cardwright_string_table();
}

namespace cardwright {

// The translated table of the library being built; each language's source defines it.
extern const CardwrightStringTable kLanguageStrings;

}  // namespace cardwright
