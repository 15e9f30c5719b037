// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// The directory of the drive map: symbolic links named after a drive's letter and a colon ("e:"), each
// naming a whole-disk block device or a card image, beside the identity of the card each letter was
// made for. $CARDWRIGHT_DOSDEVICES, else $XDG_RUNTIME_DIR/cardwright/dosdevices, else for root
// /run/cardwright/dosdevices, and for another user /run/user/<uid>/cardwright/dosdevices or, without
// /run/user/<uid>, /tmp/cardwright-<uid>/dosdevices; the host libraries follow the same rule, from the
// same source.
// Both variables are ignored only in a set-user-ID or file-capability program; a root run keeps them,
// and relies on sudo's reset and pkexec's cleared environment to drop them.
std::string DriveMapDirectory();

// Opens the card of drive n's link (1 = A: to 26 = Z:) with the given open flags, as the host
// libraries open it, so that whatever holds the descriptor acts on the card they write: the map
// directory must be private, the link's target an absolute path reached without following any further
// link, a block device or an image file, and still the card the letter was made for. Invalid, with
// errno set, otherwise: ESTALE for another card than the letter was made for.
UniqueFd OpenDriveTarget(int driveNumber, int flags);

// What drive n's link records: the card's path and the identity of the card the letter was made for.
struct DriveRecord {
  std::string target;
  std::string identity;
};
// None, with errno set, when the map has no usable link for the drive.
std::optional<DriveRecord> ReadDriveRecord(int driveNumber);

// What drive n's target is, looked at without opening it for access (an O_PATH open, which needs no
// rights on the device); false, with errno set, when the map names nothing usable.
bool StatDriveTarget(int driveNumber, struct stat& info);

// Whether the card open on `fd` is the card of `record`; ESTALE in errno when not.
bool IsRecordedCard(int fd, const DriveRecord& record);

}  // namespace cardwright::platform
