// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "cardwright/device/sector_device.h"

namespace cardwright {

// Results of a format run and of a drive check (FormatResult), as the Format command tells them apart.
namespace format_result {
inline constexpr int kFormatOk = 0;              // formatted; the partition table did not change
inline constexpr int kFormatAborted = 1;         // a suspend or standby stopped the run, or the format pass aborted
inline constexpr int kCardNotReady = 2;          // the card did not answer, or the drive is not ready
inline constexpr int kFormatDoneRemoveCard = 3;  // formatted, but the table changed or the volume did not reopen
inline constexpr int kWriteRefused = 4;          // the card refused the partition-table write as write-protected
inline constexpr int kLabelInvalid = 5;          // the volume label is not acceptable
inline constexpr int kOutOfMemory = 4100;
inline constexpr int kOverwriteNotClean = 4660;  // the format pass replaced the table after a failed overwrite
inline constexpr int kCapacityCheckStop = 4670;  // the capacity check before the erase found a fake or failed
inline constexpr int kCardUnreadable = 39317;
inline constexpr int kWriteProtected = 39321;
// The card was not written because it is not this program's alone: a file system of it stays
// mounted (the outcome names the mount points), or another program holds it.
inline constexpr int kCardMounted = 39322;
inline constexpr int kCardInUse = 39323;
// The drive holds another card than the one its letter was given to when the drive list was read.
inline constexpr int kCardChanged = 39324;
// The card holds its new file system, but a step after the writes failed: the volume label, the FAT32
// housekeeping, or the system's reading of the new partition table. The run is not complete.
inline constexpr int kLabelNotWritten = 4690;
inline constexpr int kHousekeepingNotReset = 4691;
inline constexpr int kTableNotReread = 4692;
inline constexpr int kFormatFailed = -1;
}  // namespace format_result

// A copy of card sector 0 (the partition table) taken before the erase phase, put back before the
// final format pass so that it can tell whether the card's partition table changes.
using SavedBootSector = std::array<uint8_t, kSectorBytes>;

}  // namespace cardwright
