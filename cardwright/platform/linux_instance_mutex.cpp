// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_instance_mutex.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <climits>

#include "sdhost/drive_map_access.h"

namespace cardwright::platform {

MutexResult LinuxInstanceMutex::Create(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return MutexResult::Failed;
  char folder[PATH_MAX];
  if (!DriveMapPath(folder, sizeof folder)) return MutexResult::Failed;
  // Made (mode 0700) where missing, and refused when it is not this user's alone.
  const UniqueFd directory(DriveMapOpenDirectory(folder, 1));
  if (!directory.Valid()) return MutexResult::Failed;
  const std::string file = "." + name + ".lock";
  UniqueFd holder(::openat(directory.Get(), file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!holder.Valid()) return MutexResult::Failed;
  if (::flock(holder.Get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? MutexResult::Held : MutexResult::Failed;
  }
  holder_ = std::move(holder);
  return MutexResult::Created;
}

}  // namespace cardwright::platform
