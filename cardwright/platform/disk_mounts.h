// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cardwright::platform {

// The disk and its partitions, as "major:minor".
std::vector<std::string> DiskAndPartitions(dev_t disk);

// Mount points of file systems on the given devices ("major:minor"), in the order they were mounted.
std::vector<std::string> MountPointsOf(const std::vector<std::string>& devices);

}  // namespace cardwright::platform
