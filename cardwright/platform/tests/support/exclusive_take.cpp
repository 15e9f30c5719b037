// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/tests/support/exclusive_take.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cardwright::testing {

bool OthersCanTake(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  const bool block = S_ISBLK(info.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (block ? O_EXCL : 0));
  if (fd < 0) return false;
  const bool taken = block || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return taken;
}

}  // namespace cardwright::testing
