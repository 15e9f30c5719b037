// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/disk_mounts.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace cardwright::platform {
namespace {

constexpr int kMountInfoDeviceField = 2;  // "major:minor" in a line of /proc/self/mountinfo
constexpr int kMountInfoPointField = 4;   // the mount point, with blanks and the like escaped in octal

std::string DeviceText(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

std::string ReadFirstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

bool OctalEscapeAt(const std::string& text, std::size_t i) {
  if (text[i] != '\\' || i + 3 >= text.size()) return false;
  for (std::size_t k = i + 1; k <= i + 3; ++k) {
    if (text[k] < '0' || text[k] > '7') return false;
  }
  return true;
}

// "\040" and its kind back to the bytes they stand for.
std::string UnescapeMountPoint(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (OctalEscapeAt(text, i)) {
      plain.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      plain.push_back(text[i]);
    }
  }
  return plain;
}

}  // namespace

std::vector<std::string> DiskAndPartitions(dev_t disk) {
  std::vector<std::string> devices{DeviceText(disk)};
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
  std::ifstream mountInfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountInfo, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field(kMountInfoPointField + 1);
    for (auto& f : field) fields >> f;
    if (std::find(devices.begin(), devices.end(), field[kMountInfoDeviceField]) != devices.end()) {
      points.push_back(UnescapeMountPoint(field[kMountInfoPointField]));
    }
  }
  return points;
}

}  // namespace cardwright::platform
