#pragma once

#include <dlfcn.h>

#include <string>

#include "cardwright/platform/library_loader.h"

namespace cardwright::testing {

// Loads libraries with dlopen by absolute path from one folder and counts what it holds open.
// Tests use it in place of the platform's own loader, which is built elsewhere.
class DlopenLoader final : public platform::LibraryLoader {
 public:
  explicit DlopenLoader(std::string folder) : folder_(std::move(folder)) {}

  std::string LibraryFolder() const override { return folder_; }
  void* Load(const std::string& fileName) override {
    void* module = dlopen((folder_ + "/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) ++openModules;
    return module;
  }
  void* Symbol(void* module, const char* name) override { return dlsym(module, name); }
  void Free(void* module) override {
    dlclose(module);
    --openModules;
  }

  int openModules = 0;

 private:
  std::string folder_;
};

}  // namespace cardwright::testing
