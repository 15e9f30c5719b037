// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/drive_media.h"

#include <array>

#include "cardwright/device/card_size_view.h"
#include "sdhost/sd_host_api.h"

namespace cardwright {
namespace {

constexpr std::string_view kFloppyPrefix = "/dev/fd";
constexpr std::size_t kMidBytes = 8;
constexpr char kDriveLetterBase = '@';  // drive number 1 is 'A'

int CheckPrimaryMedia(DeviceState& state, const std::string& rootPath) {
  platform::Drives& drives = state.platform.drives;
  if (IsFloppyDrive(drives, DriveNumberOf(rootPath))) return kMediaSkip;
  uint64_t bytes = 0;
  if (drives.DiskTotalBytes(rootPath, bytes) && bytes > 0) return bytes <= kMaxCardBytes ? kMediaList : kMediaSkip;
  // A card whose volume the system cannot read or does not know is listed, to be formatted; a drive
  // without a medium is not.
  const int error = drives.VolumeInformation(rootPath, nullptr);
  return error != 0 && error != platform::kErrorNotReady ? kMediaList : kMediaSkip;
}

int CheckAlternateMedia(DeviceState& state, const std::string& rootPath) {
  LibrarySelector& selector = state.selector;
  const uint16_t driveNumber = DriveNumberOf(rootPath);
  uint32_t cardStatus = 0;
  if (selector.Entries().checkCard(driveNumber, &cardStatus) != 0) {
    if (selector.SwitchVariant() == 0) return kMediaNoLibrary;
    const int second = selector.Entries().checkCard(driveNumber, &cardStatus);
    selector.SwitchVariant();
    if (second != 0) return kMediaNoLibrary;
  }
  return (cardStatus & SDHOST_CARD_PRESENT) != 0 ? kMediaList : kMediaSkip;
}

}  // namespace

bool IsListedDrive(DeviceState& state, const std::string& rootPath) {
  return state.platform.drives.GetDriveType(rootPath) == platform::DriveType::Removable &&
         CheckDriveMedia(state, rootPath) == kMediaList;
}

int CheckDriveMedia(DeviceState& state, const std::string& rootPath) {
  switch (state.selector.Variant()) {
    case LibraryVariant::Primary:
      return CheckPrimaryMedia(state, rootPath);
    case LibraryVariant::Alternate:
      return CheckAlternateMedia(state, rootPath);
    case LibraryVariant::None:
      break;
  }
  return kMediaSkip;
}

bool IsFloppyDrive(platform::Drives& drives, uint16_t driveNumber) {
  const std::string drive = std::string(1, static_cast<char>(kDriveLetterBase + driveNumber)) + ":";
  std::string device;
  if (!drives.QueryDosDevice(drive, device) || !device.starts_with(kFloppyPrefix)) return false;
  const std::string_view rest = std::string_view(device).substr(kFloppyPrefix.size());
  return !rest.empty() && rest.front() >= '0' && rest.front() <= '9';
}

int ProbeFlashErase(DeviceState& state, const std::string& rootPath) {
  LibrarySelector& selector = state.selector;
  const bool switched = selector.Variant() == LibraryVariant::Primary;
  if (switched) selector.SwitchVariant();
  if (selector.Variant() != LibraryVariant::Alternate) return 0;
  int answer = 0;
  uint32_t handle = 0;
  // Read-only: the probe runs for every listed card, none of which the user has agreed to change.
  if (selector.Entries().init(&handle, uint32_t{DriveNumberOf(rootPath)} | kModeCapacityQuery) == 0) {
    std::array<uint8_t, kMidBytes> mid{};
    answer = selector.Entries().getMid(mid.data(), 0, handle) == 0 ? 1 : 0;
    selector.Entries().fini(handle);
  }
  if (switched) selector.SwitchVariant();
  return answer;
}

}  // namespace cardwright
