// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_check.h"

#include <sys/random.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "cardwright/device/host_status.h"

namespace cardwright {
namespace {

// Sectors one sequential write moves: 1 MiB.
constexpr uint32_t kRegionChunkSectors = 2048;

class CheckRun {
 public:
  CheckRun(SectorDevice& card, const CardFlush& flush, const StampKey& key, RunFlags& flags,
           const CheckProgress& progress, CheckFigures& figures, uint8_t* buffer)
      : card_(card), flush_(flush), key_(key), flags_(flags), progress_(progress), figures_(figures),
        buffer_(buffer) {}

  int Run(uint32_t cardSectors, const CapacityPlan& plan, CapacityVerdict& verdict) {
    cardSectors_ = cardSectors;
    total_ = plan.stampWrites.size() + Chunks(plan.topRegion) + Chunks(plan.firstRegion) + plan.stampReads.size();
    for (const uint32_t stamp : plan.stampWrites) {
      if (const int status = WriteStamps(stamp, kStampSectors); status != 0) return status;
      ++figures_.stampWrites;
      if (const int stop = Step(); stop != 0) return stop;
    }
    for (const SectorRange& region : {plan.topRegion, plan.firstRegion}) {
      if (const int status = Flush(); status != 0) return status;
      if (const int status = WriteRegion(region); status != 0) return status;
    }
    if (const int status = Flush(); status != 0) return status;

    std::vector<SectorReading> readings;
    readings.reserve(plan.stampReads.size() * kStampSectors);
    for (const uint32_t stamp : plan.stampReads) {
      if (const int status = ReadBack(stamp, readings); status != 0) return status;
      ++figures_.stampReads;
      if (const int stop = Step(); stop != 0) return stop;
    }
    verdict = JudgeCapacity(cardSectors, readings);
    return 0;
  }

 private:
  static uint64_t Chunks(const SectorRange& region) {
    return (uint64_t{region.count} + kRegionChunkSectors - 1) / kRegionChunkSectors;
  }

  // A write the medium fails is a finding, like a failed read: its sectors count as failed when read
  // back. Any other refusal (write protection, a card gone) ends the check. Writes end after their call
  // returns, so a failure may be told by a later call: it belongs to one of the writes not yet known to
  // have ended, and each of those is tried again on its own.
  int WriteStamps(uint32_t first, uint32_t count) {
    const int status = WriteOnce(first, count);
    unconfirmed_.push_back({first, count});
    if (status != kHostIoError) return status;
    return RetryUnconfirmed();
  }

  int WriteOnce(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) WriteStamp(key_, first + i, buffer_ + std::size_t{i} * kSectorBytes);
    return card_.WriteSectors(buffer_, count, first);
  }

  // Each write since the last confirmed point, again, waiting for its end: one that fails again is a
  // failed write; one that now lands is not.
  int RetryUnconfirmed() {
    const std::vector<SectorRange> retried = std::move(unconfirmed_);
    unconfirmed_.clear();
    for (const SectorRange& range : retried) {
      int status = WriteOnce(range.first, range.count);
      if (status == 0) status = card_.FinishWrites();
      if (status == kHostIoError) {
        failedWrites_.push_back(range);
      } else if (status != 0) {
        return status;
      }
    }
    return 0;
  }

  bool WriteFailed(uint32_t sector) const {
    return std::any_of(failedWrites_.begin(), failedWrites_.end(),
                       [sector](const SectorRange& range) { return range.Holds(sector); });
  }

  int WriteRegion(const SectorRange& region) {
    for (uint64_t done = 0; done < region.count; done += kRegionChunkSectors) {
      const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kRegionChunkSectors, region.count - done));
      if (const int status = WriteStamps(static_cast<uint32_t>(region.first + done), count); status != 0) return status;
      figures_.regionSectors += count;
      if (const int stop = Step(); stop != 0) return stop;
    }
    return 0;
  }

  // A failed read is a finding, not the end, unless the card has gone.
  int ReadBack(uint32_t first, std::vector<SectorReading>& readings) {
    const int status = card_.ReadSectors(buffer_, kStampSectors, first);
    if (status == kHostCardGone) return status;
    for (uint32_t i = 0; i < kStampSectors; ++i) {
      const uint32_t sector = first + i;
      const bool failed = status != 0 || WriteFailed(sector);
      const StampReading reading = failed ? StampReading{StampClass::ReadError, 0}
                                          : ClassifySector(key_, sector, cardSectors_, buffer_ + std::size_t{i} * kSectorBytes);
      readings.push_back({sector, reading});
    }
    return 0;
  }

  // Every write so far has ended on the card: a failure told now belongs to one of them.
  int Flush() {
    int status = card_.FinishWrites();
    if (status == kHostIoError) status = RetryUnconfirmed();
    if (status != 0) return status;
    unconfirmed_.clear();
    return flush_ ? flush_() : 0;
  }

  // Reports the step, then stops when Cancel or a power event came meanwhile.
  int Step() {
    ++done_;
    if (progress_) progress_(done_, total_);
    if (flags_.AbortRequested != 0) flags_.CancelRequested = 1;
    return flags_.CancelRequested != 0 ? capacity_check::kCancelled : 0;
  }

  SectorDevice& card_;
  const CardFlush& flush_;
  const StampKey& key_;
  RunFlags& flags_;
  const CheckProgress& progress_;
  CheckFigures& figures_;
  uint8_t* buffer_;
  uint32_t cardSectors_ = 0;
  std::vector<SectorRange> failedWrites_;
  std::vector<SectorRange> unconfirmed_;  // written since the last point where every write had ended
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

}  // namespace

bool DrawCheckSecrets(CheckSecrets& secrets) {
  uint64_t words[4] = {};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(words);
  std::size_t got = 0;
  while (got < sizeof words) {
    const ssize_t n = ::getrandom(bytes + got, sizeof words - got, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  secrets.stamps.secret = {words[0], words[1]};
  secrets.stamps.nonce = words[2];
  secrets.planSeed = words[3];
  return true;
}

int CheckCapacity(SectorDevice& card, const CardFlush& flush, uint32_t flushSectors, const CheckSecrets& secrets,
                  RunFlags& flags, const CheckProgress& progress, CapacityCheckResult& result) {
  result = CapacityCheckResult{};
  CardIdentity identity;
  if (const int status = card.IdentifyCard(identity); status != 0) return status;
  if (identity.userSectors < kStampSectors) return capacity_check::kCardTooSmall;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::size_t{kRegionChunkSectors} * kSectorBytes]);
  if (!buffer) return capacity_check::kOutOfMemory;

  const CapacityPlan plan = PlanCapacityCheck(identity.userSectors, flushSectors, secrets.planSeed);
  flags.CancelRequested = 0;
  CheckRun run(card, flush, secrets.stamps, flags, progress, result.figures, buffer.get());
  return run.Run(identity.userSectors, plan, result.verdict);
}

}  // namespace cardwright
