#pragma once

// Statuses the host libraries return besides 0. The first three are the libraries' own meanings that
// the format procedure interprets; the rest are ours for what Linux can report.
namespace cardwright {

inline constexpr int kHostOutOfMemory = 0x600;
inline constexpr int kHostWriteProtected = 0x607;           // both variants refuse a read-only card so
inline constexpr int kHostWriteProtectedAlternate = 0x1005;  // ... and the Alternate one also so

inline constexpr int kHostIoError = 0x610;       // the medium failed a read or write
inline constexpr int kHostOutOfRange = 0x611;    // a transfer reaching past the user area; never done
inline constexpr int kHostCardGone = 0x612;      // the card no longer answers
inline constexpr int kHostOpenFailed = 0x613;    // the drive's device or image could not be opened
inline constexpr int kHostBusy = 0x614;          // another program holds the card exclusively

}  // namespace cardwright
