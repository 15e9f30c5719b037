#pragma once

#include <sys/stat.h>

#include <string>

#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// The directory of the drive map: symbolic links named after a drive's letter and a colon ("e:"), each
// naming a whole-disk block device or a card image. $CARDWRIGHT_DOSDEVICES, else
// $XDG_RUNTIME_DIR/cardwright/dosdevices, else /run/cardwright/dosdevices; the host libraries follow
// the same rule. Both variables are ignored only in a set-user-ID or file-capability program;
// a root run keeps them, and relies on sudo's reset and pkexec's cleared environment to drop them.
std::string DriveMapDirectory();

// Whether a map directory so described may hold drive links: it is this user's own and nobody else
// may write in it, so its links are the program's.
bool IsPrivateMapDirectory(const struct stat& info);

// Opens the target of drive n's link (1 = A: to 26 = Z:) with the given open flags, resolved as the
// host libraries resolve it, so that whatever holds the descriptor acts on the card they write: the map
// directory is opened without following a link in its place and must be private, and the link's
// target must be an absolute path reached without following any further link. Invalid, with errno
// set, otherwise.
UniqueFd OpenDriveTarget(int driveNumber, int flags);

// What drive n's link names, described without opening it for access (an O_PATH open); false, with
// errno set, when the map names nothing usable.
bool StatDriveTarget(int driveNumber, struct stat& info);

// The target drive n's link names, as OpenDriveTarget reads it; empty, with errno set, when none may be
// used.
std::string DriveTarget(int driveNumber);

}  // namespace cardwright::platform
