// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>

#include "cardwright/platform/linux_library_loader.h"

namespace cardwright::testing {

// The platform's loader, counting the modules it holds open so a test can see that what was loaded
// is freed again.
class CountingLoader final : public platform::LibraryLoader {
 public:
  explicit CountingLoader(std::string folder) : loader_(std::move(folder)) {}

  std::string LibraryFolder() const override { return loader_.LibraryFolder(); }
  void* Load(const std::string& fileName) override {
    void* module = loader_.Load(fileName);
    if (module != nullptr) ++openModules;
    return module;
  }
  void* Symbol(void* module, const char* name) override { return loader_.Symbol(module, name); }
  void Free(void* module) override {
    loader_.Free(module);
    --openModules;
  }

  int openModules = 0;

 private:
  platform::LinuxLibraryLoader loader_;
};

}  // namespace cardwright::testing
