// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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
inline constexpr int kNotSaved = 4683;      // what the card holds could not be kept; nothing was written
inline constexpr int kOtherCard = 4684;     // a restore found another card than the ranges were saved from
}  // namespace capacity_check

// The random values of one run: the stamps' key and the plan's seed.
struct CheckSecrets {
  StampKey stamps;
  uint64_t planSeed = 0;
};

// Fresh secrets from the system's random source; false when it has none to give.
[[nodiscard]] bool DrawCheckSecrets(CheckSecrets& secrets);

// Makes what was written reach the card, so that the reads after it come from the card and not from
// a cache of the host: the card context closes and opens again. 0 or the library's status.
using CardFlush = std::function<int()>;

// The steps of a check, in the order it takes them.
enum class CheckPhase {
  Saving,   // reading what the card holds where the check will write
  Stamps,   // writing the stamps one by one
  Regions,  // writing the flush regions
  Reads,    // reading the stamps back
  Restore,  // putting back what the card held, and reading it again to verify
};

// Called after every step of the check with how far its phase got; where the caller's events
// (Cancel, Ctrl-C) get their turn.
using CheckProgress = std::function<void(CheckPhase phase, uint64_t done, uint64_t total)>;

// Where a check that keeps the card's data puts what the card held before it writes there, in the
// order it was read. A journal file keeps it through a crash; tests keep it in memory.
class SavedRanges {
 public:
  virtual ~SavedRanges() = default;
  // Keeps the bytes read from `range`: 0, or not 0 when they could not be kept.
  [[nodiscard]] virtual int Keep(const SectorRange& range, const uint8_t* bytes) = 0;
  // Makes all that was kept last through a crash; the check writes nothing before it returns 0.
  [[nodiscard]] virtual int Seal() = 0;
  virtual std::size_t Count() const = 0;
  virtual SectorRange Range(std::size_t index) const = 0;
  // The bytes kept for range `index`: 0, or not 0 when they cannot be read back.
  [[nodiscard]] virtual int Load(std::size_t index, uint8_t* bytes) = 0;
};

// Saved ranges in memory.
class MemorySavedRanges final : public SavedRanges {
 public:
  [[nodiscard]] int Keep(const SectorRange& range, const uint8_t* bytes) override;
  [[nodiscard]] int Seal() override { return 0; }
  std::size_t Count() const override { return ranges_.size(); }
  SectorRange Range(std::size_t index) const override { return ranges_[index]; }
  [[nodiscard]] int Load(std::size_t index, uint8_t* bytes) override;

 private:
  std::vector<SectorRange> ranges_;
  std::vector<std::vector<uint8_t>> bytes_;
};

// What putting the saved ranges back came to.
struct RestoreOutcome {
  bool ran = false;
  bool verified = false;  // every saved range reads back what it held
  uint64_t sectors = 0;   // sectors put back
  // Ranges that do not read back what they held, or could not be read or written, lowest first.
  std::vector<SectorRange> notRestored;
};

// What the check did, for benchmarks and the report.
struct CheckFigures {
  uint32_t stampWrites = 0;     // one write of kStampSectors per stamp
  uint64_t regionSectors = 0;   // sectors written sequentially
  uint32_t stampReads = 0;      // reads of kStampSectors
  uint64_t savedSectors = 0;    // sectors read and kept before writing
  uint32_t retriedWrites = 0;   // writes the card failed once and that were tried again on their own
};

struct CapacityCheckResult {
  CapacityVerdict verdict;
  CheckFigures figures;
  RestoreOutcome restore;
};

struct CapacityCheckOptions {
  uint32_t flushSectors = kDefaultFlushSectors;  // the size of each flush region
  // Where to keep what the card holds before writing, to put it back at the end; null: the check
  // overwrites what the card holds at its stamps and in both flush regions.
  SavedRanges* keep = nullptr;
  // The run's secrets, for a caller of CapacityCheckDrive that keeps them with what it saves; null:
  // drawn for the run. (CheckCapacity takes them as an argument.)
  const CheckSecrets* secrets = nullptr;
};

// Writes stamps by the plan and reads them back, with a flush after every phase of writing, and
// judges what came back. With `options.keep`, it first reads and keeps every range it will write,
// stamps only the places it reads back in the top region, writes that region last with what it
// holds, and at the end, or when stopped after its first write, puts every range back and verifies
// it (`result.restore`).
// Cancel or AbortRequested in `flags` stop it between steps. A read that the medium fails counts
// against the sectors it covers; a write that the medium fails is tried once more on its own and,
// failing again, counts against its range, never as lost data. Returns 0 with the verdict in
// `result`, a capacity_check value, or the status of a write the card refused otherwise (write
// protection) or of a card that went away.
[[nodiscard]] int CheckCapacity(SectorDevice& card, const CardFlush& flush, const CapacityCheckOptions& options,
                                const CheckSecrets& secrets, RunFlags& flags, const CheckProgress& progress,
                                CapacityCheckResult& result);

// What a restore makes sure of before it writes: that the card is the one the ranges were saved from.
struct RestoreGuard {
  uint32_t cardSectors = 0;  // the card's size when the ranges were saved; 0: not checked
  // Set: the card must hold, at the saved ranges, a stamp made with this key (the check wrote there)
  // or nothing but the saved bytes (it did not, and nothing needs putting back).
  const StampKey* stamps = nullptr;
};

// Puts back every range of `saved` and reads each one again to verify it; what a check does at its
// end and a journal's replay does after a check was cut short. 0 with the outcome in `outcome`,
// capacity_check::kOtherCard when `guard` finds another card (nothing is written), or the status of
// a card that went away (the outcome then says what was done).
[[nodiscard]] int RestoreSavedRanges(SectorDevice& card, const CardFlush& flush, SavedRanges& saved,
                                     const CheckProgress& progress, RestoreOutcome& outcome,
                                     const RestoreGuard& guard = {});

}  // namespace cardwright
