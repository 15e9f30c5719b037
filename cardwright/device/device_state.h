// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/device/card_context.h"
#include "cardwright/device/library_selector.h"
#include "cardwright/device/system_kind.h"
#include "cardwright/device/volume_slot.h"
#include "cardwright/platform/platform.h"

namespace cardwright {

// What the program holds of the device layer for its whole life: the loaded host library, the
// current card context and the volume slot, over one platform.
struct DeviceState {
  DeviceState(platform::Platform& platformRoles, bool retryMode)
      : platform(platformRoles),
        system(platformRoles.version),
        selector(platformRoles.libraries, retryMode, &platformRoles.broker),
        context(selector),
        slot(platformRoles.volumes, system) {}

  platform::Platform& platform;
  SystemClassifier system;
  LibrarySelector selector;
  CardContext context;
  VolumeSlot slot;
};

}  // namespace cardwright
