// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/system_mounts.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace cardwright::platform {
namespace {

constexpr std::array<std::string_view, 6> kSystemMountPoints = {"/", "/boot", "/boot/efi", "/usr", "/home", "/var"};

// The kernel writes blanks, tabs, newlines and backslashes in paths as \ooo octal escapes.
bool OctalEscapeAt(std::string_view text, std::size_t i) {
  if (text[i] != '\\' || i + 3 >= text.size()) return false;
  const std::string_view digits = text.substr(i + 1, 3);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; });
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (OctalEscapeAt(text, i)) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// Whether a mount or swap area lies on the disk: by device number, or by the device it names (btrfs
// and others report an anonymous device number).
class DiskFamily {
 public:
  DiskFamily(const BlockDevices& devices, const std::string& disk) : devices_(devices) {
    for (const std::string& member : devices.Family(disk)) {
      names_.insert(member);
      numbers_.insert(devices.DevNumber(member));
    }
  }
  bool HoldsNumber(const std::string& devNumber) const { return numbers_.contains(devNumber); }
  bool HoldsSource(const std::string& source) const {
    return source.starts_with("/") && names_.contains(devices_.NameOfPath(source));
  }

 private:
  const BlockDevices& devices_;
  std::set<std::string> names_;
  std::set<std::string> numbers_;
};

}  // namespace

std::vector<MountEntry> ReadMountInfo(const std::string& path) {
  std::vector<MountEntry> mounts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = Fields(line);
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || separator == fields.end() || fields.end() - separator < 3) continue;
    mounts.push_back(MountEntry{fields[2], Unescape(fields[4]), Unescape(*(separator + 2))});
  }
  return mounts;
}

std::vector<std::string> ReadSwapAreas(const std::string& path) {
  std::vector<std::string> areas;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the column headings
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = Fields(line);
    if (!fields.empty()) areas.push_back(Unescape(fields[0]));
  }
  return areas;
}

std::vector<MountEntry> MountsFromDisk(const BlockDevices& devices, const std::string& disk) {
  const DiskFamily family(devices, disk);
  std::vector<MountEntry> mounts = ReadMountInfo(devices.Roots().mountInfo);
  std::erase_if(mounts, [&](const MountEntry& mount) {
    return !family.HoldsNumber(mount.devNumber) && !family.HoldsSource(mount.source);
  });
  return mounts;
}

std::optional<std::string> SystemUseOfDisk(const BlockDevices& devices, const std::string& disk) {
  for (const MountEntry& mount : MountsFromDisk(devices, disk)) {
    if (std::find(kSystemMountPoints.begin(), kSystemMountPoints.end(), mount.mountPoint) !=
        kSystemMountPoints.end()) {
      return mount.mountPoint;
    }
  }
  const DiskFamily family(devices, disk);
  for (const std::string& area : ReadSwapAreas(devices.Roots().swaps)) {
    if (family.HoldsSource(area)) return "swap";
  }
  return std::nullopt;
}

}  // namespace cardwright::platform
