// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/device_state.h"
#include "cardwright/platform/drives.h"

namespace cardwright {

// Answers of CheckDriveMedia.
inline constexpr int kMediaNoLibrary = -1;
inline constexpr int kMediaSkip = 0;
inline constexpr int kMediaList = 1;

// A removable drive whose medium CheckDriveMedia accepts.
bool IsListedDrive(DeviceState& state, const std::string& rootPath);

// Whether the drive list offers the drive, by the loaded variant. Primary: a floppy never; a volume
// whose mounted size is known, when it is at most 2 TiB; otherwise a medium the system can read, or
// one without a file system it knows, but not a missing medium. Alternate: the library's card check.
// None: never.
[[nodiscard]] int CheckDriveMedia(DeviceState& state, const std::string& rootPath);

// The device behind the drive is a floppy drive (/dev/fd0, ...).
bool IsFloppyDrive(platform::Drives& drives, uint16_t driveNumber);

// 1 when the card answers the manufacturer-id query of the Alternate library; the Primary variant is
// switched to Alternate for the probe and back.
[[nodiscard]] int ProbeFlashErase(DeviceState& state, const std::string& rootPath);

}  // namespace cardwright
