// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cardwright/platform/block_devices.h"

namespace cardwright::platform {

// One line of a mountinfo file.
struct MountEntry {
  std::string devNumber;   // "major:minor" of the mounted device
  std::string mountPoint;  // unescaped
  std::string source;      // the device as the mount names it ("/dev/sdb1"), unescaped
};

std::vector<MountEntry> ReadMountInfo(const std::string& path);
// The device or file paths of the active swap areas.
std::vector<std::string> ReadSwapAreas(const std::string& path);

// The file systems mounted from the disk, its partitions or anything stacked on them, in mount order.
std::vector<MountEntry> MountsFromDisk(const BlockDevices& devices, const std::string& disk);

// Why the disk belongs to the running system: the mount point of a system file system it carries
// ("/", "/boot", "/boot/efi", "/usr", "/home", "/var") or "swap"; nullopt when it carries none.
std::optional<std::string> SystemUseOfDisk(const BlockDevices& devices, const std::string& disk);

}  // namespace cardwright::platform
