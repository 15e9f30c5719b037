// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "cardwright/platform/holding_broker.h"
#include "cardwright/platform/unique_fd.h"
#include "cardwright/platform/volume_control.h"

namespace cardwright::platform {

// The system's hold on a drive through the drive map, reached through the broker. A handle is the
// descriptor of the drive's target opened for reading. While a run holds the drive's card (see
// HoldingBroker), the card is the run's alone whatever happens here: Lock answers that it is held and
// Unlock leaves the run's hold as it is. Otherwise Lock takes the target exclusively itself: a second,
// exclusive open of a block device (which keeps file systems from mounting it and other programs from
// claiming it), or an exclusive flock on an image; Unlock gives that up again.
class LinuxVolumeControl final : public VolumeControl {
 public:
  explicit LinuxVolumeControl(HoldingBroker& broker) : broker_(broker) {}
  ~LinuxVolumeControl() override;
  LinuxVolumeControl(const LinuxVolumeControl&) = delete;
  LinuxVolumeControl& operator=(const LinuxVolumeControl&) = delete;

  [[nodiscard]] int Open(int driveNumber) override;
  [[nodiscard]] bool Lock(int handle) override;
  // Unmounts every file system mounted from the disk or one of its partitions; nothing is mounted from
  // an image. What stays mounted is read back from the mount table afterwards.
  [[nodiscard]] bool Dismount(int handle, std::vector<std::string>& stillMounted) override;
  [[nodiscard]] bool Unlock(int handle) override;
  void Close(int handle) override;

 private:
  struct Volume {
    int driveNumber = 0;
    bool blockDevice = false;
    dev_t device = 0;       // the block device's number
    UniqueFd exclusive;     // the exclusive open that locks a block device
    bool flocked = false;   // the lock on an image
    bool runHolds = false;  // locked while the run holds the card
  };
  Volume* Find(int handle);

  HoldingBroker& broker_;
  std::map<int, Volume> volumes_;
};

}  // namespace cardwright::platform
