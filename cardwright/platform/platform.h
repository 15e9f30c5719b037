// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/access_service.h"
#include "cardwright/platform/holding_broker.h"
#include "cardwright/platform/drives.h"
#include "cardwright/platform/instance_mutex.h"
#include "cardwright/platform/library_loader.h"
#include "cardwright/platform/system_version.h"
#include "cardwright/platform/ui_language.h"
#include "cardwright/platform/user_rights.h"
#include "cardwright/platform/volume_control.h"

namespace cardwright::platform {

// Every system role the program calls on, handed to the parts that need them. The Linux
// implementation and the test fake each fill one.
struct Platform {
  SystemVersion& version;
  UserRights& rights;
  AccessService& service;
  InstanceMutex& mutex;
  UiLanguage& language;
  LibraryLoader& libraries;
  Drives& drives;
  VolumeControl& volumes;
  HoldingBroker& broker;
};

}  // namespace cardwright::platform
