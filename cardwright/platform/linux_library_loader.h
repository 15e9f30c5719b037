// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

#include "cardwright/platform/library_loader.h"

namespace cardwright::platform {

// Loads libraries with dlopen from one folder, by absolute path; a file name that names a folder of
// its own is refused.
class LinuxLibraryLoader final : public LibraryLoader {
 public:
  // The folder named by $CARDWRIGHT_LIBDIR, else lib/cardwright beside the program's own folder.
  LinuxLibraryLoader();
  explicit LinuxLibraryLoader(std::string folder) : folder_(std::move(folder)) {}

  std::string LibraryFolder() const override { return folder_; }
  void* Load(const std::string& fileName) override;
  void* Symbol(void* module, const char* name) override;
  void Free(void* module) override;

 private:
  std::string folder_;
};

}  // namespace cardwright::platform
