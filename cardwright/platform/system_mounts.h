// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cardwright/platform/block_devices.h"
#include "cardwright/platform/mount_table.h"

namespace cardwright::platform {

// The file systems mounted from the disk, its partitions or anything stacked on them, in mount order.
std::vector<MountEntry> MountsFromDisk(const BlockDevices& devices, const std::string& disk);

// Why the disk belongs to the running system: the mount point of a system file system it carries
// ("/", "/boot", "/boot/efi", "/usr", "/home", "/var") or "swap"; nullopt when it carries none.
std::optional<std::string> SystemUseOfDisk(const BlockDevices& devices, const std::string& disk);

}  // namespace cardwright::platform
