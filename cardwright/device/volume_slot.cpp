// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/volume_slot.h"

namespace cardwright {

VolumeSlot::~VolumeSlot() { Empty(); }

bool VolumeSlot::Acts() { return system_.ClassifySystem() == SystemKind::XpClass; }

int VolumeSlot::OpenVolume(uint16_t driveNumber) {
  if (!Acts() || HoldsHandle()) return kVolumeOk;
  handle_ = volumes_.Open(driveNumber);
  if (handle_ < 0) {
    handle_ = -1;
    return kVolumeNotOpened;
  }
  return kVolumeOk;
}

int VolumeSlot::LockVolume(uint16_t driveNumber) {
  if (!Acts()) return kVolumeOk;
  if (OpenVolume(driveNumber) != kVolumeOk) return kVolumeNotOpened;
  locked_ = volumes_.Lock(handle_);
  return locked_ ? kVolumeOk : kVolumeRequestFailed;
}

int VolumeSlot::DismountVolume(uint16_t driveNumber) {
  if (!Acts()) return kVolumeOk;
  if (OpenVolume(driveNumber) != kVolumeOk) return kVolumeNotOpened;
  return volumes_.Dismount(handle_, mountsLeft_) ? kVolumeOk : kVolumeRequestFailed;
}

int VolumeSlot::UnlockVolume(uint16_t driveNumber) {
  if (!Acts()) return kVolumeOk;
  if (OpenVolume(driveNumber) != kVolumeOk) return kVolumeNotOpened;
  if (!volumes_.Unlock(handle_)) return kVolumeRequestFailed;
  locked_ = false;
  return kVolumeOk;
}

int VolumeSlot::CloseVolume() {
  Empty();
  return kVolumeOk;
}

void VolumeSlot::Empty() {
  if (HoldsHandle()) volumes_.Close(handle_);
  handle_ = -1;
  locked_ = false;
}

bool VolumeSlot::HoldsExclusively() { return !Acts() || (HoldsHandle() && locked_); }

int VolumeSlot::ReleaseVolume(uint16_t driveNumber) {
  // Every step up to the last open is a try to have the system look at the volume afresh; whether
  // that worked is what the last open answers, so their own results cannot change the outcome.
  static_cast<void>(UnlockVolume(driveNumber));
  if (HoldsHandle()) CloseVolume();

  const int opened = OpenVolume(driveNumber);
  if (opened != kVolumeOk) return opened;

  if (LockVolume(driveNumber) != kVolumeOk) {
    static_cast<void>(DismountVolume(driveNumber));
    CloseVolume();
    static_cast<void>(OpenVolume(driveNumber));
    if (HoldsHandle()) static_cast<void>(LockVolume(driveNumber));
  }
  if (HoldsHandle()) {
    static_cast<void>(DismountVolume(driveNumber));
    static_cast<void>(UnlockVolume(driveNumber));
    CloseVolume();
  }

  const int reopened = OpenVolume(driveNumber);
  if (HoldsHandle()) CloseVolume();
  return reopened;
}

}  // namespace cardwright
