// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_user_rights.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace cardwright::platform {
namespace {

constexpr std::size_t kGroupBufferStart = 4096;
constexpr std::size_t kGroupBufferLimit = 1 << 20;

// The id of the group "disk"; false when the group database cannot be read, true without a value
// when there is no such group.
bool DiskGroup(bool& exists, gid_t& id) {
  std::vector<char> buffer(kGroupBufferStart);
  while (true) {
    struct group entry {};
    struct group* found = nullptr;
    const int error = ::getgrnam_r("disk", &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kGroupBufferLimit) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0) return false;
    exists = found != nullptr;
    if (exists) id = found->gr_gid;
    return true;
  }
}

bool InGroup(gid_t id, bool& member) {
  const int count = ::getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgroups(count, groups.data()) < 0) return false;
  member = ::getegid() == id || std::find(groups.begin(), groups.end(), id) != groups.end();
  return true;
}

}  // namespace

bool LinuxUserRights::ReadUserGroups(UserGroups& groups) {
  groups = UserGroups{};
  groups.administrators = ::geteuid() == 0;
  bool exists = false;
  gid_t disk = 0;
  if (!DiskGroup(exists, disk)) return false;
  return !exists || InGroup(disk, groups.powerUsers);
}

}  // namespace cardwright::platform
