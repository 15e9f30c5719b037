// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/system_version.h"

namespace cardwright::platform {

// The running kernel's version, as a workstation of this build's own platform.
class LinuxSystemVersion final : public SystemVersion {
 public:
  bool QueryVersion(VersionRecord& record) override;
};

}  // namespace cardwright::platform
