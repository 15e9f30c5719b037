// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/user_rights.h"

namespace cardwright::platform {

// Group memberships for tests, for the accounts this machine does not have and an unreadable token.
class FakeUserRights final : public UserRights {
 public:
  bool readable = true;
  UserGroups groups;
  int reads = 0;

  bool ReadUserGroups(UserGroups& out) override {
    ++reads;
    if (!readable) return false;
    out = groups;
    return true;
  }
};

}  // namespace cardwright::platform
