#pragma once

#include <string>

namespace cardwright::platform {

// The directory of the drive map: symbolic links named after a drive's letter and a colon ("e:"), each
// naming a whole-disk block device or a card image. $CARDWRIGHT_DOSDEVICES, else
// $XDG_RUNTIME_DIR/cardwright/dosdevices, else /run/cardwright/dosdevices; the host libraries follow
// the same rule. A program started with raised privileges ignores both variables.
std::string DriveMapDirectory();

// The link of drive n (1 = A: to 26 = Z:) in that directory; empty for any other number.
std::string DriveMapLinkPath(int driveNumber);

}  // namespace cardwright::platform
