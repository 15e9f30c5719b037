// SPDX-License-Identifier: GPL-3.0-or-later
// A language library whose table holds only the Format button's text.

#include <iterator>

#include "cardwright/resources/languages/language_table.h"

namespace cardwright {
namespace {

constexpr CardwrightString kOneText[] = {{202, "Formatieren"}};

}  // namespace

const CardwrightStringTable kLanguageStrings{kOneText, std::size(kOneText)};

}  // namespace cardwright
