// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/system_checks.h"

namespace cardwright {

bool IsSupportedSystem(const platform::VersionRecord& record) {
  if (record.platformId == platform::kPlatformLinux) return true;
  if (record.platformId != platform::kPlatformWin32Nt || record.productType != platform::kProductWorkstation) {
    return false;
  }
  const bool xpFamily = record.major == 5 && (record.minor == 1 || record.minor == 2);
  const bool vistaFamily = record.major == 6 && (record.minor == 0 || record.minor == 1);
  return xpFamily || vistaFamily;
}

bool CheckSupportedSystem(platform::SystemVersion& version) {
  platform::VersionRecord record;
  return version.QueryVersion(record) && IsSupportedSystem(record);
}

int QueryAdminLevel(platform::UserRights& rights) {
  platform::UserGroups groups;
  if (!rights.ReadUserGroups(groups)) return kAdminNone;
  if (groups.administrators) return kAdminAdministrator;
  if (groups.powerUsers) return kAdminPowerUser;
  return kAdminNone;
}

bool StartAccessService(platform::AccessService& service) {
  const platform::ServiceStart start = service.StartService(kAccessServiceName);
  return start == platform::ServiceStart::Started || start == platform::ServiceStart::AlreadyRunning;
}

bool ProbeAccessPipe(platform::AccessService& service) { return service.ProbePipe(kAccessPipeName); }

}  // namespace cardwright
