// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/device_state.h"
#include "cardwright/format/progress_sink.h"

namespace cardwright {

// Sectors the card erases per request.
inline constexpr uint32_t kEraseUnitSectors = 8192;

// Results of FlashErase besides 0 and the library's own.
inline constexpr int kFlashEraseNoPrivateCopy = 1;         // the private library copy cannot be used
inline constexpr int kFlashEraseNoEraseEntry = 4097;       // the loaded library has no erase entry
inline constexpr int kFlashEraseVolumeNotReopened = -1;

// Asks the card to erase its whole user area, sector 0 included, unit by unit. Under the Alternate
// library the run's own context erases; under Primary, which cannot erase, a private copy of the
// Alternate library is loaded from the library folder for the duration. Cancel and power events stop
// it before the next unit. Records FlashEraseUnsupported, FlashEraseFailed or FlashEraseSkipped in
// `notes`; `lockProbe` (LockProbe's answer, taken at the start of the run) decides whether the volume
// stays locked while the private copy erases.
[[nodiscard]] int FlashErase(DeviceState& device, uint16_t driveNumber, ProgressSink& dialog, int lockProbe,
                             uint32_t& notes);

// " 50% [31166976 / 62333952]" with each number at least 8 wide: the flash line's figures.
std::string FlashEraseFigures(uint64_t percent, uint32_t done, uint32_t total);

}  // namespace cardwright
