// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_library_loader.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace cardwright::platform {
namespace {

// Empty when the program's own path cannot be read: then nothing loads, rather than something found
// through the search path. secure_getenv drops the variable only in a set-user-ID or file-capability
// program; a run as root keeps whatever its environment holds, so what keeps the caller's choice of
// code out of a privileged run is sudo's environment reset and the cleared environment of pkexec.
std::string DefaultLibraryFolder() {
  const char* configured = ::secure_getenv("CARDWRIGHT_LIBDIR");
  if (configured != nullptr && *configured != '\0') return configured;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path() / ".." / "lib" / "cardwright").lexically_normal().string();
}

}  // namespace

LinuxLibraryLoader::LinuxLibraryLoader() : folder_(DefaultLibraryFolder()) {}

void* LinuxLibraryLoader::Load(const std::string& fileName) {
  if (folder_.empty() || fileName.empty() || fileName.find('/') != std::string::npos) return nullptr;
  return ::dlopen((folder_ + "/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LinuxLibraryLoader::Symbol(void* module, const char* name) {
  return module == nullptr ? nullptr : ::dlsym(module, name);
}

void LinuxLibraryLoader::Free(void* module) {
  if (module != nullptr) ::dlclose(module);
}

}  // namespace cardwright::platform
