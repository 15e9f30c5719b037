#include "cardwright/platform/drive_map_directory.h"

#include <stdlib.h>

namespace cardwright::platform {
namespace {

constexpr int kDriveCount = 26;

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

std::string DriveMapDirectory() {
  const char* directory = ::secure_getenv("CARDWRIGHT_DOSDEVICES");
  if (IsSet(directory)) return directory;
  const char* runtime = ::secure_getenv("XDG_RUNTIME_DIR");
  if (IsSet(runtime)) return std::string(runtime) + "/cardwright/dosdevices";
  return "/run/cardwright/dosdevices";
}

std::string DriveMapLinkPath(int driveNumber) {
  if (driveNumber < 1 || driveNumber > kDriveCount) return {};
  return DriveMapDirectory() + "/" + static_cast<char>('a' + driveNumber - 1) + ":";
}

}  // namespace cardwright::platform
