// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "cardwright/platform/linux_platform.h"
#include "cardwright/platform/udisks/udisks_platform.h"

namespace cardwright {

// The roles the program runs on, over the session's drive map: an administrator (root) reaches disks
// directly, any other user through udisks2.
class ProgramPlatform {
 public:
  ProgramPlatform();
  ProgramPlatform(const ProgramPlatform&) = delete;
  ProgramPlatform& operator=(const ProgramPlatform&) = delete;

  platform::Platform& Roles() { return udisks_ ? udisks_->Roles() : linux_.Roles(); }
  platform::DriveMap& Map() { return linux_.Map(); }

 private:
  platform::LinuxPlatform linux_;
  std::optional<platform::UdisksPlatform> udisks_;
};

// The program over the program's platform, with the arguments of the running QApplication:
// start-up, the main window, clean-up. Its exit code.
int RunCardwright();

}  // namespace cardwright
