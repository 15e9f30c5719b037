#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cardwright/device/device_state.h"
#include "cardwright/platform/linux_platform.h"

namespace cardwright::cli {

// The card a command works on, reached the way the program reaches cards: the Linux platform, the
// drive map and the Primary host library.
class CardTarget {
 public:
  // Maps each of `cards` as a drive, then finds `target`: a drive letter ("E:" or "e"), or an image
  // file or block device, which is mapped as a drive for this run. A block device is taken only when
  // the drive map would list it: a whole removable disk or a loop device, holding no system file
  // system. false with `error` set when the target cannot be used.
  bool Open(const std::string& target, const std::vector<std::string>& cards, std::string& error);

  // Loads the Primary host library; false when it is not installed (or does not start).
  bool LoadLibrary();

  DeviceState& Device() { return *device_; }
  // The drive as the drive list shows it: letter and colon.
  const std::string& Drive() const { return drive_; }

 private:
  platform::LinuxPlatform platform_;
  std::unique_ptr<DeviceState> device_;
  std::string drive_;
};

}  // namespace cardwright::cli
