// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_volume_control.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

LinuxVolumeControl::~LinuxVolumeControl() {
  while (!volumes_.empty()) Close(volumes_.begin()->first);
}

LinuxVolumeControl::Volume* LinuxVolumeControl::Find(int handle) {
  auto it = volumes_.find(handle);
  return it == volumes_.end() ? nullptr : &it->second;
}

int LinuxVolumeControl::Open(int driveNumber) {
  // Through the broker, which opens the card as the host library does, so the lock, the unmounts and
  // the re-read fall on the card the library writes. Read-only: none of them needs more, and closing a
  // descriptor opened for writing makes udev read the disk again, also after a check that changed nothing.
  UniqueFd target;
  if (broker_.OpenDrive(driveNumber, O_RDONLY, target) != 0) return -1;
  struct stat info {};
  if (::fstat(target.Get(), &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) return -1;
  Volume volume;
  volume.driveNumber = driveNumber;
  volume.blockDevice = S_ISBLK(info.st_mode);
  volume.device = info.st_rdev;
  const int handle = target.Release();
  volumes_[handle] = std::move(volume);
  return handle;
}

bool LinuxVolumeControl::Lock(int handle) {
  Volume* volume = Find(handle);
  if (volume == nullptr) return false;
  if (broker_.Holds(volume->driveNumber)) {
    volume->runHolds = true;
    return true;
  }
  if (!volume->blockDevice) {
    volume->flocked = volume->flocked || ::flock(handle, LOCK_EX | LOCK_NB) == 0;
    return volume->flocked;
  }
  if (!volume->exclusive.Valid()) {
    UniqueFd exclusive;
    struct stat info {};
    // Only on the device this handle opened, even if the drive map has changed since.
    if (broker_.OpenDrive(volume->driveNumber, O_RDONLY | O_EXCL, exclusive) == 0 &&
        ::fstat(exclusive.Get(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == volume->device) {
      volume->exclusive = std::move(exclusive);
    }
  }
  return volume->exclusive.Valid();
}

bool LinuxVolumeControl::Dismount(int handle, std::vector<std::string>& stillMounted) {
  stillMounted.clear();
  Volume* volume = Find(handle);
  if (volume == nullptr) return false;
  if (!volume->blockDevice) return true;
  // A busy file system refuses and stays: Linux has no forced dismount that keeps its data safe.
  stillMounted = broker_.Unmount(volume->driveNumber);
  return stillMounted.empty();
}

bool LinuxVolumeControl::Unlock(int handle) {
  Volume* volume = Find(handle);
  if (volume == nullptr) return false;
  // The handle shares the run's open description, whose flock the run keeps.
  if (volume->runHolds) {
    volume->runHolds = false;
    return true;
  }
  if (!volume->blockDevice) {
    if (!volume->flocked) return false;
    ::flock(handle, LOCK_UN);
    volume->flocked = false;
    return true;
  }
  if (!volume->exclusive.Valid()) return false;
  volume->exclusive.Reset();
  return true;
}

void LinuxVolumeControl::Close(int handle) {
  // The exclusive open goes with the volume's record, before the handle, as a lock is dropped first.
  if (volumes_.erase(handle) != 0) ::close(handle);
}

}  // namespace cardwright::platform
