// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/device_broker.h"

namespace cardwright::platform {

// The broker of a program that may open disks itself: root, or a user whose cards are image files of
// their own. Opens resolve the drive map as the host libraries do.
class DirectDeviceBroker final : public DeviceBroker {
 public:
  [[nodiscard]] int OpenDrive(int driveNumber, int flags, UniqueFd& fd) override;
  // Latest mount first, so a file system mounted inside another goes before it.
  std::vector<std::string> Unmount(int driveNumber) override;
  // The kernel's own answer: an unmount that only marks an idle file system to expire, and is refused
  // for one in use; nothing is unmounted.
  std::vector<std::string> BusyMounts(int driveNumber) override;
  // BLKRRPART on the disk; an image has no table for the system to read.
  [[nodiscard]] bool Reread(int driveNumber) override;
  // Nobody is asked.
  Refusal TakeRefusal() override { return Refusal::None; }
  // Root's own opens ask nobody.
  void AllowQuestions(bool) override {}
};

}  // namespace cardwright::platform
