#include "cardwright/platform/drive_map_directory.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace cardwright::platform {
namespace {

constexpr int kDriveCount = 26;

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

std::string LinkName(int driveNumber) { return std::string(1, static_cast<char>('a' + driveNumber - 1)) + ":"; }

UniqueFd OpenPrivateMapDirectory() {
  UniqueFd directory(::open(DriveMapDirectory().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.Valid()) return {};
  struct stat info {};
  if (::fstat(directory.Get(), &info) != 0) return {};
  if (!IsPrivateMapDirectory(info)) {
    errno = EACCES;
    return {};
  }
  return directory;
}

// The target of drive n's link; empty, with errno set, when the map has none that may be used.
std::string ReadDriveLink(int driveNumber) {
  const UniqueFd directory = OpenPrivateMapDirectory();
  if (!directory.Valid()) return {};
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(directory.Get(), LinkName(driveNumber).c_str(), target, sizeof target);
  if (length < 0) return {};
  if (static_cast<std::size_t>(length) == sizeof target) {
    errno = ENAMETOOLONG;
    return {};
  }
  return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

std::string DriveMapDirectory() {
  const char* directory = ::secure_getenv("CARDWRIGHT_DOSDEVICES");
  if (IsSet(directory)) return directory;
  const char* runtime = ::secure_getenv("XDG_RUNTIME_DIR");
  if (IsSet(runtime)) return std::string(runtime) + "/cardwright/dosdevices";
  return "/run/cardwright/dosdevices";
}

bool IsPrivateMapDirectory(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string DriveTarget(int driveNumber) {
  if (driveNumber < 1 || driveNumber > kDriveCount) {
    errno = ENOENT;
    return {};
  }
  const std::string target = ReadDriveLink(driveNumber);
  // The program writes absolute targets; a relative one would be read against the map directory.
  if (!target.empty() && !target.starts_with('/')) {
    errno = ENOENT;
    return {};
  }
  return target;
}

UniqueFd OpenDriveTarget(int driveNumber, int flags) {
  const std::string target = DriveTarget(driveNumber);
  if (target.empty()) return {};
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS;
  return UniqueFd(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, target.c_str(), &how, sizeof how)));
}

bool StatDriveTarget(int driveNumber, struct stat& info) {
  const UniqueFd target = OpenDriveTarget(driveNumber, O_PATH);
  return target.Valid() && ::fstat(target.Get(), &info) == 0;
}

}  // namespace cardwright::platform
