// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/sector_device.h"
#include "cardwright/format/progress_sink.h"

namespace cardwright {

// Sectors one overwrite write moves.
inline constexpr uint32_t kOverwriteChunkSectors = 256;

// Fills the card's whole user area with 0xFF bytes, sector 0 excepted, which keeps its content.
// Cancel (or an abort, which becomes a cancel) stops it after the chunk being written; a cancel is
// not an error. Returns 0 when finished or cancelled, 4100 when the buffer cannot be had, the card's
// status when it cannot be identified, or the status of the write that failed. Sets OverwriteFailed
// or OverwriteSkipped in `notes`. Without a dialog it shows nothing and the chunk loop does not stop.
[[nodiscard]] int OverwriteErase(SectorDevice& card, RunFlags& flags, ProgressSink* dialog, uint32_t& notes);

// " 50% [31166976 / 62333952]": the overwrite line's figures after `done` of `total` sectors, with
// `percent` as the share of units written.
std::string OverwriteFigures(uint64_t percent, uint64_t done, uint64_t total);

}  // namespace cardwright
