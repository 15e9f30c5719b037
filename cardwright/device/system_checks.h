// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/access_service.h"
#include "cardwright/platform/system_version.h"
#include "cardwright/platform/user_rights.h"

namespace cardwright {

// The card-access service that lets a user without rights reach cards, and its connection point: the
// system's disk service udisks2 and its name on the system bus.
inline constexpr const char* kAccessServiceName = "org.freedesktop.UDisks2";
inline constexpr const char* kAccessPipeName = "org.freedesktop.UDisks2";

// Admin levels.
inline constexpr int kAdminNone = 0;
inline constexpr int kAdminPowerUser = 1;
inline constexpr int kAdminAdministrator = 2;

// This build's own platform, or a workstation edition of Windows 5.1, 5.2, 6.0 or 6.1.
bool IsSupportedSystem(const platform::VersionRecord& record);
// false also when the system does not tell its version.
[[nodiscard]] bool CheckSupportedSystem(platform::SystemVersion& version);

// 2 for an administrator, 1 for a user who may write disks without administering, 0 otherwise and
// when the user's groups cannot be read.
[[nodiscard]] int QueryAdminLevel(platform::UserRights& rights);

// true when the access service runs afterwards, started now or already running.
bool StartAccessService(platform::AccessService& service);
// true when the service's pipe accepted a connection.
[[nodiscard]] bool ProbeAccessPipe(platform::AccessService& service);

}  // namespace cardwright
