// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/system_mounts.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace cardwright::platform {
namespace {

constexpr std::array<std::string_view, 6> kSystemMountPoints = {"/", "/boot", "/boot/efi", "/usr", "/home", "/var"};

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

std::vector<MountEntry> MountsFromDisk(const BlockDevices& devices, const std::string& disk) {
  const DiskFamily family(devices, disk);
  std::vector<MountEntry> mounts = ReadMountTable(devices.Roots().mountInfo);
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
