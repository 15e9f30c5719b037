// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace cardwright::platform {

// The groups of the running user that decide the admin level.
struct UserGroups {
  bool administrators = false;  // may write any disk
  bool powerUsers = false;      // may write disks, but not administer the system
};

class UserRights {
 public:
  virtual ~UserRights() = default;
  // false when the user's groups cannot be read.
  virtual bool ReadUserGroups(UserGroups& groups) = 0;
};

}  // namespace cardwright::platform
