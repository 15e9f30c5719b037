// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cardwright::platform {

// A device number as mountinfo and sysfs write it: "major:minor".
std::string DevNumberText(dev_t number);

// One mounted file system, as a mount table gives it.
struct MountEntry {
  std::string devNumber;   // "major:minor" of the mounted device
  std::string mountPoint;  // unescaped
  std::string source;      // the device as the mount names it ("/dev/sdb1"), unescaped
};

// The mounts of a mountinfo file (the kernel's "/proc/self/mountinfo"), in the order they were mounted;
// empty when the file cannot be read.
std::vector<MountEntry> ReadMountTable(const std::string& path);

// The device or file paths of the active swap areas of a swaps file ("/proc/swaps").
std::vector<std::string> ReadSwapAreas(const std::string& path);

}  // namespace cardwright::platform
