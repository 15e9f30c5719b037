// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <dirent.h>

#include <memory>
#include <string>

namespace cardwright::platform {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A directory stream closed when it goes out of scope; null when the folder did not open.
using UniqueDir = std::unique_ptr<DIR, DirClose>;

inline UniqueDir OpenDirectory(const std::string& folder) { return UniqueDir(::opendir(folder.c_str())); }

}  // namespace cardwright::platform
