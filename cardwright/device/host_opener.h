// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/platform/device_broker.h"
#include "cardwright/platform/library_loader.h"

namespace cardwright {

// Has a loaded host library open drives through the broker, where the library offers that (its entry
// named `prefix` + "DDRegisterOpener"); a library without the entry opens drives itself. The library
// also learns when the user asks to stop at once (IoHaltRequested), where it offers "DDRegisterHalt".
void RegisterHostOpener(platform::LibraryLoader& loader, void* module, const std::string& prefix,
                        platform::DeviceBroker& broker);

}  // namespace cardwright
