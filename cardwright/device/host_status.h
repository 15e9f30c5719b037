// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sdhost/sd_host_api.h"

// Statuses the host libraries return besides 0, as the libraries define them. The first three are the
// libraries' own meanings that the format procedure interprets; the rest are ours for what Linux can
// report.
namespace cardwright {

inline constexpr int kHostOutOfMemory = SDHOST_OUT_OF_MEMORY;
// Both variants refuse a read-only card with the first; the Alternate one also with the second.
inline constexpr int kHostWriteProtected = SDHOST_WRITE_PROTECTED;
inline constexpr int kHostWriteProtectedAlternate = SDHOST_WRITE_PROTECTED_LUMECORE;

inline constexpr int kHostIoError = SDHOST_IO_ERROR;        // the medium failed a read, write or erase
inline constexpr int kHostOutOfRange = SDHOST_OUT_OF_RANGE;  // a transfer reaching past the user area; never done
inline constexpr int kHostCardGone = SDHOST_CARD_GONE;       // the card no longer answers
inline constexpr int kHostOpenFailed = SDHOST_OPEN_FAILED;   // the drive's device or image could not be opened
inline constexpr int kHostBusy = SDHOST_BUSY;                // another program holds the card exclusively
inline constexpr int kHostBadHandle = SDHOST_BAD_HANDLE;     // a handle that no open context has
inline constexpr int kHostNotReady = SDHOST_NOT_READY;       // no library is loaded or started
inline constexpr int kHostCardChanged = SDHOST_CARD_CHANGED;  // another card than the drive letter was made for
inline constexpr int kHostNotSupported = SDHOST_NOT_SUPPORTED;  // sectors not of 512 bytes, or more than 2^32
inline constexpr int kHostInterrupted = SDHOST_INTERRUPTED;     // the user asked to stop at once

}  // namespace cardwright
