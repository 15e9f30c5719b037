#include "cardwright/platform/drive_map_directory.h"

#include <climits>

#include "sdhost/drive_map_access.h"

namespace cardwright::platform {

std::string DriveMapDirectory() {
  char path[PATH_MAX];
  return DriveMapPath(path, sizeof path) ? std::string(path) : std::string();
}

UniqueFd OpenDriveTarget(int driveNumber, int flags) {
  return UniqueFd(DriveCardOpen(static_cast<unsigned>(driveNumber), flags));
}

}  // namespace cardwright::platform
