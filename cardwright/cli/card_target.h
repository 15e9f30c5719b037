// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cardwright/device/device_state.h"
#include "cardwright/platform/linux_platform.h"

namespace cardwright::cli {

// The card a command works on, reached the way the program reaches cards: the Linux platform, the
// drive map and the Primary host library.
class CardTarget {
 public:
  CardTarget() = default;
  // Takes back the letter made for this run.
  ~CardTarget();
  CardTarget(const CardTarget&) = delete;
  CardTarget& operator=(const CardTarget&) = delete;

  // Maps each of `cards` as a drive that stays, then finds `target`: a drive letter written with its
  // colon ("E:"), which must still hold the card the drive list showed for it, or else a path to an
  // image file or block device, which gets a letter for this run only. A block device is taken only
  // when the drive map would list it: a whole removable disk or a loop device, holding no system file
  // system. false with `error` set when the target cannot be used.
  bool Open(const std::string& target, const std::vector<std::string>& cards, std::string& error);

  // Loads the Primary host library; false when it is not installed (or does not start).
  bool LoadLibrary();

  DeviceState& Device() { return *device_; }
  // The drive as the drive list shows it: letter and colon.
  const std::string& Drive() const { return drive_; }

  // The card as the drive map records it: its identity and the path of its device or image. false
  // when the drive's card cannot be opened or is not the one its letter was given to.
  bool Recorded(std::string& identity, std::string& path);

 private:
  platform::LinuxPlatform platform_;
  std::unique_ptr<DeviceState> device_;
  std::string drive_;
  char runLetter_ = 0;  // the letter made for this run, 0 for none
};

}  // namespace cardwright::cli
