// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include "cardwright/platform/device_broker.h"
#include "cardwright/platform/drive_map_directory.h"
#include "cardwright/platform/udisks/udisks_client.h"

namespace cardwright::platform {

// The broker of a user below administrator level: udisks2 opens, unmounts and re-reads block devices,
// with polkit asking the user where its rules say so; image files are the user's own and are opened
// directly. udisks2's device must be the one the drive map names, and never one it counts as the
// system's.
class UdisksDeviceBroker final : public DeviceBroker {
 public:
  UdisksDeviceBroker(UdisksClient& udisks, DeviceBroker& direct) : udisks_(udisks), direct_(direct) {}

  int OpenDrive(int driveNumber, int flags, UniqueFd& fd) override;
  std::vector<std::string> Unmount(int driveNumber) override;
  // A user may not ask the kernel, so the mounts that a process this user can see still uses.
  std::vector<std::string> BusyMounts(int driveNumber) override;
  // udisks2 re-reads the table only when nobody holds the disk exclusively.
  bool Reread(int driveNumber) override;
  // Those of every call to udisks2 since, this broker's and the drives' alike.
  Refusal TakeRefusal() override { return udisks_.TakeRefusal(); }
  // Until allowed, every call tells polkit not to ask the user.
  void AllowQuestions(bool allowed) override { udisks_.AllowQuestions(allowed); }

 private:
  // udisks2's description of the recorded card's disk, `target` as the drive's link leads to it: 0, or
  // the errno value why there is none to use.
  int DriveBlock(const DriveRecord& record, const struct stat& target, UdisksBlock& block);

  UdisksClient& udisks_;
  DeviceBroker& direct_;
};

}  // namespace cardwright::platform
