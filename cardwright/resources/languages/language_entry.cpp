// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/languages/language_table.h"

const CardwrightStringTable* cardwright_string_table() { return &cardwright::kLanguageStrings; }
