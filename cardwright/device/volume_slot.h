// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardwright/device/system_kind.h"
#include "cardwright/platform/device_broker.h"
#include "cardwright/platform/library_loader.h"
#include "cardwright/platform/volume_control.h"

namespace cardwright {

inline constexpr int kVolumeOk = 0;
inline constexpr int kVolumeNotOpened = 1;
inline constexpr int kVolumeRequestFailed = 2;

// The system's hold on one drive's volume, or nothing. On VistaClass every operation succeeds at
// once and does nothing.
class VolumeSlot {
 public:
  VolumeSlot(platform::VolumeControl& volumes, SystemClassifier& system)
      : volumes_(volumes), system_(system) {}
  ~VolumeSlot();
  VolumeSlot(const VolumeSlot&) = delete;
  VolumeSlot& operator=(const VolumeSlot&) = delete;

  [[nodiscard]] int OpenVolume(uint16_t driveNumber);
  [[nodiscard]] int LockVolume(uint16_t driveNumber);
  // kVolumeRequestFailed while a file system of the drive stays mounted; MountsLeft() names them.
  [[nodiscard]] int DismountVolume(uint16_t driveNumber);
  [[nodiscard]] int UnlockVolume(uint16_t driveNumber);
  // Always kVolumeOk.
  int CloseVolume();
  // Closes a held handle and leaves the slot empty.
  void Empty();
  bool HoldsHandle() const { return handle_ >= 0; }
  // Whether the drive is this program's alone: the held handle is locked, or the system is one whose
  // volume operations do nothing.
  bool HoldsExclusively();
  // The mount points the last DismountVolume left mounted.
  const std::vector<std::string>& MountsLeft() const { return mountsLeft_; }

  // The sequence after a format or a drive check; 0 when the volume reopened at the end.
  [[nodiscard]] int ReleaseVolume(uint16_t driveNumber);

 private:
  bool Acts();
  platform::VolumeControl& volumes_;
  SystemClassifier& system_;
  int handle_ = -1;
  bool locked_ = false;
  std::vector<std::string> mountsLeft_;
};

// 1 when a separately loaded Alternate library opens the card and the volume can be locked and
// unlocked; 0 otherwise. With a broker, the library opens the card through it.
[[nodiscard]] int LockProbe(platform::LibraryLoader& loader, VolumeSlot& slot, uint16_t driveNumber,
                            platform::DeviceBroker* broker = nullptr);

}  // namespace cardwright
