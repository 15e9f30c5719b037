// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a language library exports: one C entry that returns its string table. The program and the
// libraries are built apart, so only plain C types cross between them.

#include <cstddef>
#include <span>
#include <string>

extern "C" {

struct CardwrightString {
  int id;
  const char* text;  // UTF-8
};

struct CardwrightStringTable {
  const CardwrightString* entries;
  std::size_t count;
};

// The entry every language library exports under kStringTableEntry.
const CardwrightStringTable* cardwright_string_table();
}

namespace cardwright {

inline constexpr char kStringTableEntry[] = "cardwright_string_table";
using StringTableEntry = const CardwrightStringTable* (*)();

// The text of `id` in `table`, or an empty text when the table has none.
std::string FindString(std::span<const CardwrightString> table, int id);

}  // namespace cardwright
