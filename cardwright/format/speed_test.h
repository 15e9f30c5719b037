// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

#include "cardwright/device/sector_device.h"
#include "cardwright/engine/free_space.h"
#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/run_state.h"

namespace cardwright {

// Results of a speed test besides 0 (figures) and the host library's statuses; apart from the format
// results, so that a run can pass either up.
namespace speed_test {
inline constexpr int kOutOfMemory = 4100;
inline constexpr int kCancelled = 4690;      // Cancel or a power event stopped it; there are no figures
inline constexpr int kNoSpace = 4691;        // not one whole allocation unit to write in
inline constexpr int kVolumeChanged = 4692;  // the card does not hold the volume the free space was to be found in
}  // namespace speed_test

inline constexpr uint32_t kMebibyte = 1 << 20;
// The allocation unit of a card that names none.
inline constexpr uint32_t kDefaultAuBytes = 4 * kMebibyte;
// Sequential writing covers at least this many allocation units, and at least this many bytes.
inline constexpr uint32_t kSequentialUnits = 16;
inline constexpr uint64_t kSequentialBytes = 256 * kMebibyte;
// The SD rules time an allocation unit larger than 4 MiB in pieces of 4 MiB; a piece under 1 MiB
// would time the host more than the card, so small units are timed several together.
inline constexpr uint32_t kLargestTimedBytes = 4 * kMebibyte;
inline constexpr uint32_t kSmallestTimedBytes = kMebibyte;
// Random 4 KiB transfers, as the application classes count them, within 256 MiB.
inline constexpr uint32_t kRandomSectors = 8;
inline constexpr uint64_t kRandomAreaBytes = 256 * kMebibyte;
inline constexpr uint32_t kRandomWrites = 2048;
inline constexpr uint32_t kRandomReads = 4096;

// Where the speed test writes and reads.
struct SpeedPlan {
  uint32_t auSectors = 0;
  uint32_t timedSectors = 0;  // one timed piece of sequential writing and reading
  SectorRange sequential;     // whole allocation units; `units` timed pieces of it
  uint32_t units = 0;
  bool sequentialFull = false;  // as long as the rules above ask; false when the space is smaller
  SectorRange random;           // the first 256 MiB of the sequential range, or all of it
  bool randomFull = false;
};

// The plan for the card sectors in `space` and an allocation unit of `auBytes` (0: the default).
// Pure. A space without one whole allocation unit gets a plan of no units.
SpeedPlan PlanSpeedTest(SectorSpan space, uint32_t auBytes);

// How far a phase ran.
enum class PhaseExtent {
  Full,          // all the plan asks for
  SpaceBounded,  // all there was room for, less than the rules ask
  TimeLimited,   // stopped at its time limit: the card is far slower than any class needs
};

// Sequential speed in MB/s (1,000,000 bytes a second). The slowest and the median piece leave the first
// out, whose time may hold the card's preparation for a run of writes (up to a second by the SD rules).
struct RateFigures {
  uint64_t bytes = 0;
  uint32_t units = 0;
  uint32_t unitBytes = 0;
  double minimumMegabytes = 0;
  double medianMegabytes = 0;
  double averageMegabytes = 0;
  PhaseExtent extent = PhaseExtent::Full;
};

struct IopsFigures {
  uint32_t operations = 0;
  double iops = 0;
  PhaseExtent extent = PhaseExtent::Full;
};

struct SpeedFigures {
  RateFigures sequentialWrite;
  RateFigures sequentialRead;
  IopsFigures randomWrite;
  IopsFigures randomRead;
};

enum class SpeedPhase { SequentialWrite, SequentialRead, RandomWrite, RandomRead };

// Which space of the card the test may write over.
enum class SpeedSpace {
  WholeCard,  // the card's data area as a format lays it out; what the card held is lost
  FreeSpace,  // the free clusters of the volume a format has just written; the volume stays as it is
};

// Monotonic time in nanoseconds.
using MonotonicClock = std::function<uint64_t()>;
// Called after every write or read; where the caller's events (Cancel, Ctrl-C) get their turn.
using SpeedProgress = std::function<void(SpeedPhase phase, uint64_t done, uint64_t total)>;

struct SpeedRequest {
  SpeedSpace space = SpeedSpace::WholeCard;
  uint32_t auBytes = 0;  // from the card's SD status; 0 when it gives none
  bool adjust = false;   // the volume of a FreeSpace test was formatted with its size adjusted
  MonotonicClock clock;
};

struct SpeedTestResult {
  SpeedPlan plan;
  SpeedFigures figures;
};

// Times sequential writing in the card's allocation units, sequential reading of what was written,
// then random 4 KiB writes and reads. WholeCard clears the partition table before its first timed
// write, so that no file system that the test overwrites is mounted afterwards; FreeSpace first checks
// that the card holds the volume the plan expects, and writes nowhere else. Cancel or AbortRequested
// in `flags` stop it between transfers. Returns 0 with the figures in `result`, a speed_test value,
// or the library's status of a failed transfer.
[[nodiscard]] int TestSpeed(SectorDevice& card, const SpeedRequest& request, RunFlags& flags,
                            const SpeedProgress& progress, SpeedTestResult& result);

}  // namespace cardwright
