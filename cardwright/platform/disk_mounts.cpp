// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/disk_mounts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cardwright/platform/mount_table.h"

namespace cardwright::platform {
namespace {

std::string ReadFirstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

std::vector<std::string> DiskAndPartitions(dev_t disk) {
  std::vector<std::string> devices{DevNumberText(disk)};
  std::error_code error;
  const std::filesystem::directory_iterator end;
  for (std::filesystem::directory_iterator it("/sys/dev/block/" + devices.front(), error); !error && it != end;
       it.increment(error)) {
    std::error_code missing;
    if (std::filesystem::exists(it->path() / "partition", missing)) devices.push_back(ReadFirstLine(it->path() / "dev"));
  }
  return devices;
}

std::vector<std::string> MountPointsOf(const std::vector<std::string>& devices) {
  std::vector<std::string> points;
  for (const MountEntry& mount : ReadMountTable("/proc/self/mountinfo")) {
    if (std::find(devices.begin(), devices.end(), mount.devNumber) != devices.end()) points.push_back(mount.mountPoint);
  }
  return points;
}

}  // namespace cardwright::platform
