// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/platform/direct_device_broker.h"
#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/drive_map_directory.h"
#include "cardwright/platform/linux_access_service.h"
#include "cardwright/platform/linux_drives.h"
#include "cardwright/platform/linux_instance_mutex.h"
#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/platform/linux_system_version.h"
#include "cardwright/platform/linux_ui_language.h"
#include "cardwright/platform/linux_user_rights.h"
#include "cardwright/platform/linux_volume_control.h"
#include "cardwright/platform/platform.h"

namespace cardwright::platform {

// Every Linux role in one object, over one drive map, for a program (or a test) to hand out as its
// Platform.
class LinuxPlatform {
 public:
  // The drive map of the user's session and the program's own library folder.
  LinuxPlatform() : map_(DriveMapDirectory()), language_(ProcessEnvironment()) {}
  // A drive map and a library folder of the caller's choosing.
  LinuxPlatform(const std::string& mapDirectory, const std::string& libraryFolder)
      : map_(mapDirectory), libraries_(libraryFolder), language_(ProcessEnvironment()) {}
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  Platform& Roles() { return roles_; }
  DriveMap& Map() { return map_; }
  // Root's own opens, for a platform that reaches image files the same way.
  DeviceBroker& DirectBroker() { return direct_; }

 private:
  DriveMap map_;
  LinuxDrives drives_{map_};
  LinuxLibraryLoader libraries_;
  LinuxSystemVersion version_;
  LinuxUserRights rights_;
  LinuxAccessService service_;
  LinuxInstanceMutex mutex_;
  LinuxUiLanguage language_;
  DirectDeviceBroker direct_;
  HoldingBroker broker_{direct_};
  LinuxVolumeControl volumes_{broker_};
  Platform roles_{version_, rights_, service_, mutex_, language_, libraries_, drives_, volumes_, broker_};
};

}  // namespace cardwright::platform
