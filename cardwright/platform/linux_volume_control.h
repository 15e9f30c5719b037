// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "cardwright/platform/device_broker.h"
#include "cardwright/platform/volume_control.h"

namespace cardwright::platform {

// The system's hold on a drive through the drive map, reached through the broker. A handle is the
// descriptor of the drive's target opened for reading and writing. Lock takes the target exclusively:
// a second, exclusive open of a block device (which keeps file systems from mounting it and other
// programs from claiming it), or an exclusive flock on an image. Unlock gives that up again.
class LinuxVolumeControl final : public VolumeControl {
 public:
  explicit LinuxVolumeControl(DeviceBroker& broker) : broker_(broker) {}
  ~LinuxVolumeControl() override;
  LinuxVolumeControl(const LinuxVolumeControl&) = delete;
  LinuxVolumeControl& operator=(const LinuxVolumeControl&) = delete;

  int Open(int driveNumber) override;
  bool Lock(int handle) override;
  // Unmounts every file system mounted from the disk or one of its partitions; nothing is mounted from
  // an image. What stays mounted is read back from the mount table afterwards.
  bool Dismount(int handle, std::vector<std::string>& stillMounted) override;
  bool Unlock(int handle) override;
  void Close(int handle) override;
  // Best effort: a disk whose partitions are still in use keeps its old table.
  void Reread(int handle) override;

 private:
  struct Volume {
    int driveNumber = 0;
    bool blockDevice = false;
    dev_t device = 0;       // the block device's number
    int exclusiveFd = -1;   // the exclusive open that locks a block device
    bool flocked = false;   // the lock on an image
  };
  Volume* Find(int handle);

  DeviceBroker& broker_;
  std::map<int, Volume> volumes_;
};

}  // namespace cardwright::platform
