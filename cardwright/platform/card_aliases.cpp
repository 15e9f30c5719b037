// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/card_aliases.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include <cstdio>

#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {
namespace {

dev_t DeviceOf(const std::string& devNumber) {
  unsigned majorNumber = 0;
  unsigned minorNumber = 0;
  if (std::sscanf(devNumber.c_str(), "%u:%u", &majorNumber, &minorNumber) != 2) return 0;
  return makedev(majorNumber, minorNumber);
}

}  // namespace

std::vector<LoopAlias> LoopDevicesOver(const BlockDevices& devices, dev_t fileDevice, ino_t fileInode,
                                       const std::string& imagePath) {
  std::vector<LoopAlias> aliases;
  for (const std::string& name : devices.Names()) {
    if (!devices.IsLoop(name)) continue;
    const std::optional<std::string> backing = devices.BackingFile(name);
    if (!backing) continue;
    // An open for reading does no I/O on the loop device or its backing file.
    const UniqueFd loop(::open(devices.DevicePath(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct loop_info64 status {};
    const bool same = loop.Valid() && ::ioctl(loop.Get(), LOOP_GET_STATUS64, &status) == 0
                          ? static_cast<dev_t>(status.lo_device) == fileDevice &&
                                static_cast<ino_t>(status.lo_inode) == fileInode
                          : *backing == imagePath;
    if (same) aliases.push_back({name, DeviceOf(devices.DevNumber(name))});
  }
  return aliases;
}

}  // namespace cardwright::platform
