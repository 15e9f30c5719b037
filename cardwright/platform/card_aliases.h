// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "cardwright/platform/block_devices.h"

namespace cardwright::platform {

// A loop device that reads and writes a card's image: the same storage under another name.
struct LoopAlias {
  std::string name;  // kernel name, "loop3"
  dev_t device = 0;
};

// The loop devices whose backing file is the image with device `fileDevice` and inode `fileInode`,
// whose name is `imagePath` now. Each loop device is asked for its backing file's numbers where this
// user may open it; otherwise the kernel's name of its backing file is compared with `imagePath`.
// No backing file is looked at: one on a file system that stalls must not stall the run.
std::vector<LoopAlias> LoopDevicesOver(const BlockDevices& devices, dev_t fileDevice, ino_t fileInode,
                                       const std::string& imagePath);

}  // namespace cardwright::platform
