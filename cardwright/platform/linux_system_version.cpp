// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_system_version.h"

#include <sys/utsname.h>

#include <cstdio>

namespace cardwright::platform {

bool LinuxSystemVersion::QueryVersion(VersionRecord& record) {
  utsname names{};
  unsigned major = 0;
  unsigned minor = 0;
  if (::uname(&names) != 0 || std::sscanf(names.release, "%u.%u", &major, &minor) != 2) return false;
  record = VersionRecord{major, minor, kPlatformLinux, kProductWorkstation};
  return true;
}

}  // namespace cardwright::platform
