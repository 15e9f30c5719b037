#pragma once

#include <string>

namespace cardwright::platform {

// Where the drive map lives: $CARDWRIGHT_DOSDEVICES, else $XDG_RUNTIME_DIR/cardwright/dosdevices, else
// /run/cardwright/dosdevices. The host libraries resolve drive letters through the same directory.
std::string DriveMapDirectory();

}  // namespace cardwright::platform
