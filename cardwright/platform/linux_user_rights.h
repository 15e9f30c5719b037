// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/user_rights.h"

namespace cardwright::platform {

// The superuser administers; a member of the group "disk" may write disks without administering.
class LinuxUserRights final : public UserRights {
 public:
  bool ReadUserGroups(UserGroups& groups) override;
};

}  // namespace cardwright::platform
