// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "cardwright/platform/block_devices.h"
#include "cardwright/platform/device_broker.h"

namespace cardwright::platform {

// What keeps a run from holding a card: file systems that stay mounted from it or from another name of
// it (a loop device over its image), and what else holds it ("/dev/loop3", "1234 (mkfs.fat)").
struct HoldRefusal {
  std::vector<std::string> mounts;
  std::vector<std::string> holders;
};

// What letting a card go does besides closing it.
enum class ReleaseSteps {
  CloseOnly,       // nothing to flush, or the user asked to stop at once: a stalled card is not waited for
  FlushAndReread,  // flush what was written, then have the system read the partition table again
};

// How letting a card go went.
struct ReleaseReport {
  int flushError = 0;   // errno of the last flush of what the run wrote; 0 when it reached the card
  bool reread = true;   // the system read the card's partition table again, or there was none to read
};

// The broker every part of the program works through. While a run holds a drive's card, every open of
// that drive hands out a duplicate of the run's own descriptor: the host libraries, the volume hold and
// the run's own steps all act on the one exclusive open the run took, and nothing opens the card by its
// name again until the run lets it go. Other opens go to the back end (root's own opens, or udisks2).
class HoldingBroker final : public DeviceBroker {
 public:
  explicit HoldingBroker(DeviceBroker& backend, BlockDeviceRoots roots = {})
      : backend_(backend), devices_(std::move(roots)) {}
  HoldingBroker(const HoldingBroker&) = delete;
  HoldingBroker& operator=(const HoldingBroker&) = delete;

  // A held drive: a duplicate of the hold, or EROFS when writing is asked of a card held read-only.
  [[nodiscard]] int OpenDrive(int driveNumber, int flags, UniqueFd& fd) override;
  // A held disk: what the kernel has mounted from it, asking the back end nothing. The exclusive hold
  // keeps the kernel from mounting it, and a run past its hold must not need the system's disk
  // service, which may have gone meanwhile.
  std::vector<std::string> Unmount(int driveNumber) override;
  [[nodiscard]] bool Reread(int driveNumber) override { return backend_.Reread(driveNumber); }
  Refusal TakeRefusal() override { return backend_.TakeRefusal(); }
  void AllowQuestions(bool allowed) override { backend_.AllowQuestions(allowed); }
  std::vector<std::string> BusyMounts(int driveNumber) override { return backend_.BusyMounts(driveNumber); }

  // Takes drive n's card for a run, whole: a block device opened exclusively for reading and writing
  // (read-only when the medium is), an image opened for both; then an exclusive flock on it, which
  // keeps udev from probing a disk under the run and another run from taking an image; then every
  // other name of the same storage: the loop devices over an image, held exclusively, or a loop
  // device's backing file, locked as an image is, and the other loop devices over that file. 0, or an
  // errno value (EBUSY with `refusal` naming what stands in the way); nothing stays held on a refusal.
  [[nodiscard]] int HoldDrive(int driveNumber, HoldRefusal& refusal);
  bool Holds(int driveNumber) const { return holds_.count(driveNumber) != 0; }
  // Lets the card go: with FlushAndReread it flushes what was written and has the system read the
  // partition table again (on the held descriptor where the kernel lets this user, else through the
  // back end once the card is let go); then it closes every descriptor of the hold.
  [[nodiscard]] ReleaseReport ReleaseDrive(int driveNumber, ReleaseSteps steps);

 private:
  struct Hold {
    UniqueFd card;
    bool block = false;
    bool writable = false;
    UniqueFd backingFile;          // a loop device's image, locked
    std::vector<UniqueFd> aliases;  // the other loop devices over the same image, held exclusively
  };

  // The backing file of the loop device held on `hold.card` and the other loop devices over it.
  int TakeBackingFile(Hold& hold, dev_t loop, HoldRefusal& refusal);
  // The loop devices over the file `fileDevice`:`fileInode` (named `path` now), except `self`.
  int TakeLoopAliases(Hold& hold, dev_t fileDevice, ino_t fileInode, const std::string& path, dev_t self,
                      HoldRefusal& refusal);

  DeviceBroker& backend_;
  BlockDevices devices_;
  std::map<int, Hold> holds_;
};

}  // namespace cardwright::platform
