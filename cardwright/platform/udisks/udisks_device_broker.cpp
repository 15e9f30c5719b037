// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/udisks/udisks_device_broker.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>

#include "cardwright/platform/device_users.h"
#include "cardwright/platform/disk_mounts.h"
#include "cardwright/platform/drive_map_directory.h"
#include "cardwright/platform/mount_table.h"

namespace cardwright::platform {
namespace {


}  // namespace

int UdisksDeviceBroker::DriveBlock(const DriveRecord& record, const struct stat& target, UdisksBlock& block) {
  const std::optional<UdisksBlock> found = udisks_.Resolve(QString::fromStdString(record.target));
  if (!found) return ENODEV;
  // A node that now leads to another device than udisks2 knows under its name is not the card listed.
  if (found->device != target.st_rdev) return kBrokerOtherDevice;
  if (found->hintSystem) return EPERM;
  block = *found;
  return 0;
}

int UdisksDeviceBroker::OpenDrive(int driveNumber, int flags, UniqueFd& fd) {
  struct stat target {};
  if (!StatDriveTarget(driveNumber, target)) return errno;
  if (S_ISREG(target.st_mode)) return direct_.OpenDrive(driveNumber, flags, fd);
  const std::optional<DriveRecord> record = ReadDriveRecord(driveNumber);
  if (!record) return errno;
  UdisksBlock block;
  if (const int error = DriveBlock(*record, target, block); error != 0) return error;
  UniqueFd opened;
  if (const int error = udisks_.OpenDevice(block.object, flags, opened); error != 0) return error;
  if (!IsRecordedCard(opened.Get(), *record)) return kBrokerOtherDevice;
  fd = std::move(opened);
  return 0;
}

std::vector<std::string> UdisksDeviceBroker::Unmount(int driveNumber) {
  struct stat target {};
  if (!StatDriveTarget(driveNumber, target) || !S_ISBLK(target.st_mode)) return direct_.Unmount(driveNumber);
  const std::vector<std::string> family = DiskAndPartitions(target.st_rdev);
  for (const UdisksBlock& block : udisks_.Blocks()) {
    const bool ofTheDisk = std::find(family.begin(), family.end(), DevNumberText(block.device)) != family.end();
    if (ofTheDisk && !block.mountPoints.isEmpty()) udisks_.Unmount(block.object);
  }
  return MountPointsOf(family);
}

std::vector<std::string> UdisksDeviceBroker::BusyMounts(int driveNumber) {
  struct stat target {};
  if (!StatDriveTarget(driveNumber, target) || !S_ISBLK(target.st_mode)) return {};
  std::vector<std::string> busy;
  for (const std::string& device : DiskAndPartitions(target.st_rdev)) {
    const std::vector<std::string> points = MountPointsOf({device});
    unsigned majorNumber = 0;
    unsigned minorNumber = 0;
    if (points.empty() || std::sscanf(device.c_str(), "%u:%u", &majorNumber, &minorNumber) != 2) continue;
    if (!ProcessesOnFileSystem(makedev(majorNumber, minorNumber)).empty()) busy.insert(busy.end(), points.begin(), points.end());
  }
  return busy;
}

bool UdisksDeviceBroker::Reread(int driveNumber) {
  struct stat target {};
  if (!StatDriveTarget(driveNumber, target)) return false;
  if (!S_ISBLK(target.st_mode)) return direct_.Reread(driveNumber);
  const std::optional<DriveRecord> record = ReadDriveRecord(driveNumber);
  UdisksBlock block;
  return record && DriveBlock(*record, target, block) == 0 && udisks_.Rescan(block.object) == 0;
}

}  // namespace cardwright::platform
