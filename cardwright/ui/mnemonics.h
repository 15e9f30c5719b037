// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace cardwright {

// The texts of one window's labelled controls, each with a keyboard mnemonic of its own (Alt and the
// letter): an ampersand before the first letter or digit of the text that no earlier text took,
// whatever its case, a word's first letter before the others ("&Format", "FORMAT &SIZE", "F&ormat");
// a text with none left, or with no Latin letter or digit at
// all (a Japanese text), gets the first free letter in brackets after it ("フォーマット(&A)"), as
// desktops mark them. An ampersand of the text itself stays text ("&&"); an empty text stays empty.
QStringList WithMnemonics(const QStringList& texts);

}  // namespace cardwright
