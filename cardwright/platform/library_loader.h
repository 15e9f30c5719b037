// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace cardwright::platform {

// Loads the program's run-time libraries (host and language libraries) by absolute path from the
// program's library folder, never through the search path or the working directory.
class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;

  // The folder the libraries are loaded from.
  virtual std::string LibraryFolder() const = 0;
  // A module handle, or nullptr when the file is missing or does not load.
  virtual void* Load(const std::string& fileName) = 0;
  // The entry of that name, or nullptr.
  virtual void* Symbol(void* module, const char* name) = 0;
  virtual void Free(void* module) = 0;
};

}  // namespace cardwright::platform
