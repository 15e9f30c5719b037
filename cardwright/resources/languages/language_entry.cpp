#include "cardwright/resources/languages/language_table.h"

const CardwrightStringTable* cardwright_string_table() { return &cardwright::kLanguageStrings; }
