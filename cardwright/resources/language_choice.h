// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cardwright/platform/library_loader.h"
#include "cardwright/platform/ui_language.h"
#include "cardwright/resources/language_library.h"

namespace cardwright {

// The language library for a UI language id: "JPN" for Japanese, "CHS" for simplified Chinese
// (People's Republic, Singapore), "CHT" for traditional Chinese (Taiwan, Hong Kong, Macau); empty
// for every other id, Chinese without a region among them.
std::string LanguageCodeOf(uint16_t languageId);

// The library of the user's UI language, else that of the system's; nullptr when neither names one
// that loads, and the program's own texts stand.
std::unique_ptr<LanguageLibrary> ChooseLanguageLibrary(platform::UiLanguage& language,
                                                       platform::LibraryLoader& loader);

}  // namespace cardwright
