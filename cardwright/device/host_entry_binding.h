// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/library_loader.h"

namespace cardwright {

// Looks an entry up by its exact name into a typed entry; true when the module has it.
template <typename Entry>
[[nodiscard]] bool BindEntry(platform::LibraryLoader& loader, void* module, const char* name, Entry& entry) {
  entry = reinterpret_cast<Entry>(loader.Symbol(module, name));
  return entry != nullptr;
}

}  // namespace cardwright
