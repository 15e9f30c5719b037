// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/string_library.h"

#include <algorithm>

namespace cardwright {

// A plain walk: a library's table need not be sorted, and it holds fewer than a hundred texts.
std::string FindString(std::span<const CardwrightString> table, int id) {
  const auto it =
      std::find_if(table.begin(), table.end(), [id](const CardwrightString& entry) { return entry.id == id; });
  if (it == table.end() || it->text == nullptr) return {};
  return it->text;
}

}  // namespace cardwright
