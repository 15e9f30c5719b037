#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cardwright/platform/tests/card_images.h"

namespace cardwright {

// A loop device over an image file, with its partitions scanned, detached again at the end. Loop
// devices need root; `Attached()` is false otherwise, and `reason` says why.
class LoopCard {
 public:
  explicit LoopCard(const std::string& image, bool readOnly = false) {
    if (::geteuid() != 0) {
      reason = "loop devices need root";
      return;
    }
    const std::string command = std::string("losetup -f --show -P ") + (readOnly ? "-r " : "") + "'" + image + "'";
    if (std::FILE* out = ::popen(command.c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, out) != nullptr) device = std::string(line, line + std::string(line).find('\n'));
      ::pclose(out);
    }
    if (device.empty()) {
      reason = "losetup could not attach " + image;
      return;
    }
    // A kernel built without MBR partition support finds no partitions itself; partx adds them.
    Shell("partx -a " + device);
  }
  ~LoopCard() {
    if (!device.empty()) Shell("losetup -d " + device);
  }
  LoopCard(const LoopCard&) = delete;
  LoopCard& operator=(const LoopCard&) = delete;

  bool Attached() const { return !device.empty(); }
  std::string Partition(int number) const { return device + "p" + std::to_string(number); }

  std::string device;
  std::string reason;
};

}  // namespace cardwright
