// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/direct_device_broker.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>

#include "cardwright/platform/disk_mounts.h"
#include "cardwright/platform/drive_map_directory.h"

namespace cardwright::platform {

int DirectDeviceBroker::OpenDrive(int driveNumber, int flags, UniqueFd& fd) {
  fd = OpenDriveTarget(driveNumber, flags);
  return fd.Valid() ? 0 : errno;
}

std::vector<std::string> DirectDeviceBroker::Unmount(int driveNumber) {
  struct stat info {};
  if (!StatDriveTarget(driveNumber, info) || !S_ISBLK(info.st_mode)) return {};
  const std::vector<std::string> family = DiskAndPartitions(info.st_rdev);
  const std::vector<std::string> points = MountPointsOf(family);
  for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), UMOUNT_NOFOLLOW);
  return MountPointsOf(family);
}

std::vector<std::string> DirectDeviceBroker::BusyMounts(int driveNumber) {
  struct stat info {};
  if (!StatDriveTarget(driveNumber, info) || !S_ISBLK(info.st_mode)) return {};
  std::vector<std::string> busy;
  for (const std::string& point : MountPointsOf(DiskAndPartitions(info.st_rdev))) {
    // EAGAIN: idle, now marked; any other answer counts as in use.
    if (::umount2(point.c_str(), MNT_EXPIRE | UMOUNT_NOFOLLOW) != 0 && errno != EAGAIN) busy.push_back(point);
  }
  return busy;
}

bool DirectDeviceBroker::Reread(int driveNumber) {
  const UniqueFd disk = OpenDriveTarget(driveNumber, O_RDONLY | O_NONBLOCK);
  struct stat info {};
  if (!disk.Valid() || ::fstat(disk.Get(), &info) != 0) return false;
  return !S_ISBLK(info.st_mode) || ::ioctl(disk.Get(), BLKRRPART) == 0;
}

}  // namespace cardwright::platform
