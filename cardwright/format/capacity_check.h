// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>

#include "cardwright/device/sector_device.h"
#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/capacity_stamp.h"
#include "cardwright/format/capacity_verdict.h"
#include "cardwright/format/run_state.h"

namespace cardwright {

// Results of a capacity check besides 0 (a verdict) and the host library's statuses; apart from the
// format results, so that a run can pass either up.
namespace capacity_check {
inline constexpr int kOutOfMemory = 4100;
inline constexpr int kCancelled = 4680;     // Cancel or a power event stopped it; there is no verdict
inline constexpr int kCardTooSmall = 4681;  // fewer sectors than one stamp
inline constexpr int kNoRandomness = 4682;  // the system gave no random bytes for the run's secret
}  // namespace capacity_check

// The random values of one run: the stamps' key and the plan's seed.
struct CheckSecrets {
  StampKey stamps;
  uint64_t planSeed = 0;
};

// Fresh secrets from the system's random source; false when it has none to give.
bool DrawCheckSecrets(CheckSecrets& secrets);

// Makes what was written reach the card, so that the reads after it come from the card and not from
// a cache of the host: the card context closes and opens again. 0 or the library's status.
using CardFlush = std::function<int()>;

// Called after every step of the check; where the caller's events (Cancel, Ctrl-C) get their turn.
using CheckProgress = std::function<void(uint64_t done, uint64_t total)>;

// What the check did, for benchmarks and the report.
struct CheckFigures {
  uint32_t stampWrites = 0;     // 4 KiB writes, one per stamp
  uint64_t regionSectors = 0;   // sectors written sequentially
  uint32_t stampReads = 0;      // 4 KiB reads
};

struct CapacityCheckResult {
  CapacityVerdict verdict;
  CheckFigures figures;
};

// Writes stamps by the plan and reads them back, with a flush after every phase of writing, and
// judges what came back. It overwrites what the card holds at the stamps and in both flush regions.
// Cancel or AbortRequested in `flags` stop it between steps. A read or write that the medium fails
// counts against the sectors it covers. Returns 0 with the verdict in `result`, a capacity_check
// value, or the status of a write the card refused otherwise (write protection) or of a card that
// went away.
int CheckCapacity(SectorDevice& card, const CardFlush& flush, uint32_t flushSectors, const CheckSecrets& secrets,
                  RunFlags& flags, const CheckProgress& progress, CapacityCheckResult& result);

}  // namespace cardwright
