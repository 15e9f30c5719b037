// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/holding_broker.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <thread>

#include "cardwright/platform/card_aliases.h"
#include "cardwright/platform/device_users.h"
#include "cardwright/platform/disk_mounts.h"
#include "cardwright/platform/drive_map_directory.h"
#include "cardwright/platform/errno_kind.h"

namespace cardwright::platform {
namespace {

// udev takes a shared flock on a disk while it probes it, for a moment; the run's exclusive one waits
// that long, never for a program that keeps its lock.
constexpr int kWholeDiskLockTries = 50;
constexpr std::chrono::milliseconds kWholeDiskLockPause{20};

bool ReadOnlyMedium(dev_t device, const BlockDevices& devices) {
  const std::optional<std::string> name = devices.NameOfDevNumber(device);
  return name && devices.IsReadOnly(*name);
}

bool LockExclusively(int fd, bool waitForProbes) {
  for (int tries = waitForProbes ? kWholeDiskLockTries : 1; tries > 0; --tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || tries == 1) break;
    std::this_thread::sleep_for(kWholeDiskLockPause);
  }
  return false;
}

// The name the file open on `fd` has now, as the kernel names a loop device's backing file.
std::string CurrentPath(int fd) {
  char path[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// What holds a block device that cannot be opened exclusively: its mounts, else the programs that have
// it open.
void NameUsers(dev_t device, const std::string& node, HoldRefusal& refusal) {
  refusal.mounts = MountPointsOf(DiskAndPartitions(device));
  if (!refusal.mounts.empty()) return;
  refusal.holders = ProcessesHoldingDevice(device);
  if (refusal.holders.empty()) refusal.holders.push_back(node);
}

}  // namespace

int HoldingBroker::OpenDrive(int driveNumber, int flags, UniqueFd& fd) {
  const auto held = holds_.find(driveNumber);
  if (held == holds_.end()) return backend_.OpenDrive(driveNumber, flags, fd);
  if ((flags & O_ACCMODE) != O_RDONLY && !held->second.writable) return EROFS;
  const int copy = ::fcntl(held->second.card.Get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  fd = UniqueFd(copy);
  return 0;
}

std::vector<std::string> HoldingBroker::Unmount(int driveNumber) {
  const auto held = holds_.find(driveNumber);
  if (held == holds_.end() || !held->second.block) return backend_.Unmount(driveNumber);
  struct stat card {};
  if (::fstat(held->second.card.Get(), &card) != 0) return backend_.Unmount(driveNumber);
  return MountPointsOf(DiskAndPartitions(card.st_rdev));
}

int HoldingBroker::HoldDrive(int driveNumber, HoldRefusal& refusal) {
  refusal = {};
  if (Holds(driveNumber)) return 0;
  struct stat target {};
  if (!StatDriveTarget(driveNumber, target)) return errno;
  Hold hold;
  hold.block = S_ISBLK(target.st_mode);
  hold.writable = !(hold.block && ReadOnlyMedium(target.st_rdev, devices_));
  const int exclusive = hold.block ? O_EXCL : 0;
  int error = backend_.OpenDrive(driveNumber, (hold.writable ? O_RDWR : O_RDONLY) | exclusive | O_CLOEXEC, hold.card);
  if (!hold.block && (error == EACCES || error == EROFS)) {
    // An image that may not be written is a write-protected card: held all the same, for the checks.
    hold.writable = false;
    error = backend_.OpenDrive(driveNumber, O_RDONLY | O_CLOEXEC, hold.card);
  }
  if (error == EBUSY && hold.block) {
    NameUsers(target.st_rdev, devices_.DevicePath(devices_.NameOfDevNumber(target.st_rdev).value_or("")), refusal);
  }
  if (error != 0) return error;

  struct stat card {};
  if (::fstat(hold.card.Get(), &card) != 0) return errno;
  if (!LockExclusively(hold.card.Get(), hold.block)) {
    refusal.holders = hold.block ? ProcessesHoldingDevice(card.st_rdev) : std::vector<std::string>{};
    return EBUSY;
  }
  error = hold.block ? (major(card.st_rdev) == LOOP_MAJOR ? TakeBackingFile(hold, card.st_rdev, refusal) : 0)
                     : TakeLoopAliases(hold, card.st_dev, card.st_ino, CurrentPath(hold.card.Get()), 0, refusal);
  if (error != 0) return error;
  holds_.emplace(driveNumber, std::move(hold));
  return 0;
}

int HoldingBroker::TakeBackingFile(Hold& hold, dev_t loop, HoldRefusal& refusal) {
  struct loop_info64 status {};
  if (::ioctl(hold.card.Get(), LOOP_GET_STATUS64, &status) != 0) return errno == ENXIO ? 0 : errno;
  const std::optional<std::string> name = devices_.NameOfDevNumber(loop);
  const std::optional<std::string> path = name ? devices_.BackingFile(*name) : std::nullopt;
  // The kernel's name of the file leads to it only while it was not moved or deleted; the lock goes
  // only on the very file the loop device reads, and the other loop devices are found either way.
  if (path) {
    UniqueFd file(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (file.Valid() && ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_dev == static_cast<dev_t>(status.lo_device) && info.st_ino == static_cast<ino_t>(status.lo_inode)) {
      if (!LockExclusively(file.Get(), false)) {
        refusal.holders.push_back(*path);
        return EBUSY;
      }
      hold.backingFile = std::move(file);
    }
  }
  return TakeLoopAliases(hold, static_cast<dev_t>(status.lo_device), static_cast<ino_t>(status.lo_inode),
                         path.value_or(""), loop, refusal);
}

int HoldingBroker::TakeLoopAliases(Hold& hold, dev_t fileDevice, ino_t fileInode, const std::string& path, dev_t self,
                                   HoldRefusal& refusal) {
  for (const LoopAlias& alias : LoopDevicesOver(devices_, fileDevice, fileInode, path)) {
    if (alias.device == self) continue;
    const std::string node = devices_.DevicePath(alias.name);
    UniqueFd loop(::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (loop.Valid() && ::fstat(loop.Get(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == alias.device) {
      hold.aliases.push_back(std::move(loop));
      continue;
    }
    // Mounted, held by another program, or not this user's to hold: the storage is not the run's alone.
    if (errno == EBUSY) {
      NameUsers(alias.device, node, refusal);
    } else {
      refusal.holders.push_back(node);
    }
    return EBUSY;
  }
  return 0;
}

ReleaseReport HoldingBroker::ReleaseDrive(int driveNumber, ReleaseSteps steps) {
  ReleaseReport report;
  const auto held = holds_.find(driveNumber);
  if (held == holds_.end()) return report;
  const Hold& hold = held->second;
  const bool flushAndReread = steps == ReleaseSteps::FlushAndReread;
  if (flushAndReread && hold.writable && ::fsync(hold.card.Get()) != 0) report.flushError = errno;
  bool rereadLater = false;
  if (flushAndReread && hold.block) {
    // The kernel lets the one who holds a disk exclusively have its table read; without the right to
    // ask, the back end asks once the card is let go. A disk without partition scanning has none to read.
    if (::ioctl(hold.card.Get(), BLKRRPART) == 0 || errno == EINVAL) {
      report.reread = true;
    } else {
      rereadLater = ClassifyErrno(errno) == ErrnoKind::Denied;
      report.reread = false;
    }
  }
  holds_.erase(held);
  if (rereadLater) report.reread = backend_.Reread(driveNumber);
  return report;
}

}  // namespace cardwright::platform
