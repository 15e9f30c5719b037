#include "cardwright/platform/drive_map_directory.h"

#include <cstdlib>

namespace cardwright::platform {

std::string DriveMapDirectory() {
  if (const char* chosen = std::getenv("CARDWRIGHT_DOSDEVICES"); chosen != nullptr && *chosen != '\0') {
    return chosen;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    return std::string(runtime) + "/cardwright/dosdevices";
  }
  return "/run/cardwright/dosdevices";
}

}  // namespace cardwright::platform
