#pragma once

#include <string>

#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// The directory of the drive map: symbolic links named after a drive's letter and a colon ("e:"), each
// naming a whole-disk block device or a card image, beside the identity of the card each letter was
// made for. $CARDWRIGHT_DOSDEVICES, else $XDG_RUNTIME_DIR/cardwright/dosdevices, else
// /tmp/cardwright-<uid>/dosdevices; the host libraries follow the same rule, from the same source.
// Both variables are ignored only in a set-user-ID or file-capability program; a root run keeps them,
// and relies on sudo's reset and pkexec's cleared environment to drop them.
std::string DriveMapDirectory();

// Opens the card of drive n's link (1 = A: to 26 = Z:) with the given open flags, as the host
// libraries open it, so that whatever holds the descriptor acts on the card they write: the map
// directory must be private, the link's target an absolute path reached without following any further
// link, a block device or an image file, and still the card the letter was made for. Invalid, with
// errno set, otherwise: ESTALE for another card than the letter was made for.
UniqueFd OpenDriveTarget(int driveNumber, int flags);

}  // namespace cardwright::platform
