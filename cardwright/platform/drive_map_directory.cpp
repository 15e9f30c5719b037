// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/drive_map_directory.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>

#include "sdhost/drive_map_access.h"

namespace cardwright::platform {
namespace {

constexpr int kDriveCount = 26;

}  // namespace


std::string DriveMapDirectory() {
  char path[PATH_MAX];
  return DriveMapPath(path, sizeof path) ? std::string(path) : std::string();
}

UniqueFd OpenDriveTarget(int driveNumber, int flags) {
  return UniqueFd(DriveCardOpen(static_cast<unsigned>(driveNumber), flags));
}

std::optional<DriveRecord> ReadDriveRecord(int driveNumber) {
  char path[PATH_MAX];
  if (driveNumber < 1 || driveNumber > kDriveCount || !DriveMapPath(path, sizeof path)) {
    errno = ENOENT;
    return std::nullopt;
  }
  const UniqueFd directory(DriveMapOpenDirectory(path, 0));
  if (!directory.Valid()) return std::nullopt;
  char target[PATH_MAX];
  char identity[CARD_IDENTITY_BYTES];
  if (!DriveMapReadLetter(directory.Get(), static_cast<char>('a' + driveNumber - 1), target, sizeof target, identity,
                          sizeof identity)) {
    return std::nullopt;
  }
  // The program writes absolute targets; a relative one would be read against the working directory.
  if (target[0] != '/') {
    errno = ENOENT;
    return std::nullopt;
  }
  return DriveRecord{target, identity};
}

bool StatDriveTarget(int driveNumber, struct stat& info) {
  const std::optional<DriveRecord> record = ReadDriveRecord(driveNumber);
  if (!record) return false;
  const UniqueFd target(CardOpen(record->target.c_str(), O_PATH));
  return target.Valid() && ::fstat(target.Get(), &info) == 0;
}

bool IsRecordedCard(int fd, const DriveRecord& record) {
  char actual[CARD_IDENTITY_BYTES];
  if (CardIdentityOf(fd, actual, sizeof actual) && !record.identity.empty() && record.identity == actual) return true;
  errno = ESTALE;
  return false;
}

}  // namespace cardwright::platform
