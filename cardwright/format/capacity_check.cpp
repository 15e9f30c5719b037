// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_check.h"

#include <sys/random.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cardwright/device/host_status.h"

namespace cardwright {
namespace {

// Sectors one sequential write moves: 1 MiB.
constexpr uint32_t kRegionChunkSectors = 2048;
constexpr std::size_t kChunkBytes = std::size_t{kRegionChunkSectors} * kSectorBytes;
// Writes left unconfirmed at most: about what the host library keeps in flight.
constexpr std::size_t kUnconfirmedWrites = 32;
constexpr std::size_t kUnconfirmedBytes = std::size_t{8} << 20;
// Chunks of the top region a keeping check reads, then writes, at a time.
constexpr uint32_t kBatchChunks = 8;

std::size_t BytesOf(uint32_t sectors) { return std::size_t{sectors} * kSectorBytes; }

uint64_t Chunks(const SectorRange& region) {
  return (uint64_t{region.count} + kRegionChunkSectors - 1) / kRegionChunkSectors;
}

// The chunks of `region` in order: 1 MiB each, the last one shorter.
std::vector<SectorRange> ChunksOf(const SectorRange& region) {
  std::vector<SectorRange> chunks;
  for (uint64_t done = 0; done < region.count; done += kRegionChunkSectors) {
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kRegionChunkSectors, region.count - done));
    chunks.push_back({static_cast<uint32_t>(region.first + done), count});
  }
  return chunks;
}

bool AnyHolds(const std::vector<SectorRange>& ranges, uint32_t sector) {
  return std::any_of(ranges.begin(), ranges.end(), [sector](const SectorRange& range) { return range.Holds(sector); });
}

// The check's writes, each kept until the card has confirmed it. The host library keeps writes in
// flight and reports one that failed by a later call, so a reported failure may belong to any write
// not yet confirmed: each of them is made again on its own and confirmed at once, which puts the
// failure on the range that really failed. A range whose write on its own fails is tried once more,
// so that a failure that comes and goes does not land on a write that had not failed at all; one that
// fails again is a failed write.
class ConfirmedWrites {
 public:
  ConfirmedWrites(SectorDevice& card, CheckFigures& figures) : card_(card), figures_(figures) {}

  // 0, or a status that ends the check: a card gone, a write refused as write-protected.
  int Write(const uint8_t* bytes, const SectorRange& range) {
    pending_.push_back({range, std::vector<uint8_t>(bytes, bytes + BytesOf(range.count))});
    pendingBytes_ += BytesOf(range.count);
    const int status = card_.WriteSectors(bytes, range.count, range.first);
    if (status != 0) return Settle(status);
    if (pending_.size() >= kUnconfirmedWrites || pendingBytes_ >= kUnconfirmedBytes) return Confirm();
    return 0;
  }

  // Waits for every write made so far.
  int Confirm() { return pending_.empty() ? 0 : Settle(card_.FinishWrites()); }

  // A flush ends every write in flight; its status tells of them. A failed flush with nothing
  // unconfirmed is the flush's own failure and ends the check.
  int Flushed(int status) { return pending_.empty() ? status : Settle(status); }

  const std::vector<SectorRange>& Failed() const { return failed_; }
  bool HasFailed(uint32_t sector) const { return AnyHolds(failed_, sector); }

 private:
  struct Pending {
    SectorRange range;
    std::vector<uint8_t> bytes;
  };

  int Settle(int status) {
    if (status == kHostIoError) return Retry();
    if (status == 0) {
      pending_.clear();
      pendingBytes_ = 0;
    }
    return status;
  }

  int Retry() {
    const std::vector<Pending> retry = std::move(pending_);
    pending_.clear();
    pendingBytes_ = 0;
    for (const Pending& write : retry) {
      ++figures_.retriedWrites;
      int status = WriteNow(write);
      if (status == kHostIoError) status = WriteNow(write);
      if (status == kHostIoError) {
        failed_.push_back(write.range);
      } else if (status != 0) {
        return status;
      }
    }
    return 0;
  }

  int WriteNow(const Pending& write) {
    const int status = card_.WriteSectors(write.bytes.data(), write.range.count, write.range.first);
    return status != 0 ? status : card_.FinishWrites();
  }

  SectorDevice& card_;
  CheckFigures& figures_;
  std::vector<Pending> pending_;
  std::size_t pendingBytes_ = 0;
  std::vector<SectorRange> failed_;
};

// How far the current phase got, for the progress callback.
class PhaseSteps {
 public:
  explicit PhaseSteps(const CheckProgress& progress) : progress_(progress) {}

  void Start(CheckPhase phase, uint64_t total) {
    phase_ = phase;
    done_ = 0;
    total_ = total;
    if (progress_) progress_(phase_, 0, total_);
  }
  void Step() {
    ++done_;
    if (progress_) progress_(phase_, done_, total_);
  }

 private:
  const CheckProgress& progress_;
  CheckPhase phase_ = CheckPhase::Stamps;
  uint64_t done_ = 0;
  uint64_t total_ = 0;
};

class CheckRun {
 public:
  CheckRun(SectorDevice& card, const CardFlush& flush, const StampKey& key, RunFlags& flags, PhaseSteps& steps,
           CapacityCheckResult& result, uint8_t* buffer)
      : card_(card),
        flush_(flush),
        key_(key),
        flags_(flags),
        steps_(steps),
        result_(result),
        figures_(result.figures),
        writes_(card, result.figures),
        buffer_(buffer) {}

  // Destructive: the stamps, the top region, then the first region, every sector stamped.
  int RunDestructive(uint32_t cardSectors, const CapacityPlan& plan) {
    cardSectors_ = cardSectors;
    if (const int status = WriteGridStamps(plan); status != 0) return status;
    steps_.Start(CheckPhase::Regions, Chunks(plan.topRegion) + Chunks(plan.firstRegion));
    for (const SectorRange& region : {plan.topRegion, plan.firstRegion}) {
      if (const int status = Flush(); status != 0) return status;
      if (const int status = WriteStampedRegion(region); status != 0) return status;
    }
    if (const int status = Flush(); status != 0) return status;
    return ReadBackAndJudge(plan);
  }

  // Keeping: what the card holds is kept first; then the stamps, those the top region reads back
  // among them, the first region, and last the top region written with what it holds now. Writing it
  // with what it holds pushes caches out as well as stamps would, needs nothing put back, and on a
  // card whose addresses wrap leaves the stamps it lands on as they are.
  int RunKeeping(uint32_t cardSectors, const CapacityPlan& plan, SavedRanges& keep) {
    cardSectors_ = cardSectors;
    const std::vector<uint32_t> topStamps = StampsInTopRegion(plan);
    batch_.reset(new (std::nothrow) uint8_t[kBatchChunks * kChunkBytes]);
    if (!batch_) return capacity_check::kOutOfMemory;
    if (const int status = SaveWhatTheCardHolds(plan, topStamps, keep); status != 0) return status;
    if (const int status = keep.Seal(); status != 0) return capacity_check::kNotSaved;
    written_ = true;
    CapacityPlan stamped = plan;
    stamped.stampWrites.insert(stamped.stampWrites.end(), topStamps.begin(), topStamps.end());
    if (const int status = WriteGridStamps(stamped); status != 0) return status;
    steps_.Start(CheckPhase::Regions, Chunks(plan.firstRegion) + Chunks(plan.topRegion));
    if (const int status = Flush(); status != 0) return status;
    if (const int status = WriteStampedRegion(plan.firstRegion); status != 0) return status;
    if (const int status = Flush(); status != 0) return status;
    if (const int status = RewriteTopRegion(plan.topRegion); status != 0) return status;
    if (const int status = Flush(); status != 0) return status;
    return ReadBackAndJudge(plan);
  }

  // Whether anything may have been written, so that a keeping check that stops must put it back.
  bool Written() const { return written_; }

 private:
  // Reads and keeps every range the check will write: the stamps, the top region's stamps and the
  // first region. A range that cannot be read is not written.
  int SaveWhatTheCardHolds(const CapacityPlan& plan, const std::vector<uint32_t>& topStamps, SavedRanges& keep) {
    std::vector<SectorRange> ranges;
    for (const uint32_t stamp : plan.stampWrites) ranges.push_back({stamp, kStampSectors});
    for (const uint32_t stamp : topStamps) ranges.push_back({stamp, kStampSectors});
    for (const SectorRange& chunk : ChunksOf(plan.firstRegion)) ranges.push_back(chunk);
    steps_.Start(CheckPhase::Saving, ranges.size());
    for (const SectorRange& range : ranges) {
      const int status = card_.ReadSectors(buffer_, range.count, range.first);
      if (status == kHostCardGone) return status;
      if (status != 0) {
        unsaved_.push_back(range);
      } else {
        if (keep.Keep(range, buffer_) != 0) return capacity_check::kNotSaved;
        figures_.savedSectors += range.count;
      }
      if (const int stop = Step(); stop != 0) return stop;
    }
    return 0;
  }

  bool Unsaved(const SectorRange& range) const {
    return std::any_of(unsaved_.begin(), unsaved_.end(),
                       [&range](const SectorRange& r) { return range.first < r.End() && r.first < range.End(); });
  }

  int WriteGridStamps(const CapacityPlan& plan) {
    steps_.Start(CheckPhase::Stamps, plan.stampWrites.size());
    for (const uint32_t stamp : plan.stampWrites) {
      if (!Unsaved({stamp, kStampSectors})) {
        if (const int status = WriteStamps({stamp, kStampSectors}); status != 0) return status;
        ++figures_.stampWrites;
      }
      if (const int stop = Step(); stop != 0) return stop;
    }
    return 0;
  }

  int WriteStamps(const SectorRange& range) {
    for (uint32_t i = 0; i < range.count; ++i) WriteStamp(key_, range.first + i, buffer_ + BytesOf(i));
    written_ = true;
    return writes_.Write(buffer_, range);
  }

  int WriteStampedRegion(const SectorRange& region) {
    for (const SectorRange& chunk : ChunksOf(region)) {
      if (!Unsaved(chunk)) {
        if (const int status = WriteStamps(chunk); status != 0) return status;
        figures_.regionSectors += chunk.count;
      }
      if (const int stop = Step(); stop != 0) return stop;
    }
    return 0;
  }

  // The top region, a batch of chunks at a time: read as it is now and written back. A chunk that
  // cannot be read is left alone, and its stamps count as unreadable.
  int RewriteTopRegion(const SectorRange& region) {
    const std::vector<SectorRange> chunks = ChunksOf(region);
    for (std::size_t first = 0; first < chunks.size(); first += kBatchChunks) {
      const std::size_t end = std::min(chunks.size(), first + kBatchChunks);
      // A read sees every write before it, and would report a failed one as its own failure.
      if (const int status = writes_.Confirm(); status != 0) return status;
      std::vector<bool> read(end - first, false);
      for (std::size_t i = first; i < end; ++i) {
        const int status = card_.ReadSectors(Batch(i - first), chunks[i].count, chunks[i].first);
        if (status == kHostCardGone) return status;
        read[i - first] = status == 0;
        if (status != 0) unsaved_.push_back(chunks[i]);
      }
      for (std::size_t i = first; i < end; ++i) {
        if (read[i - first]) {
          if (const int status = writes_.Write(Batch(i - first), chunks[i]); status != 0) return status;
          figures_.regionSectors += chunks[i].count;
        }
        if (const int stop = Step(); stop != 0) return stop;
      }
    }
    return 0;
  }

  uint8_t* Batch(std::size_t chunk) { return batch_.get() + chunk * kChunkBytes; }

  int ReadBackAndJudge(const CapacityPlan& plan) {
    if (const int status = writes_.Confirm(); status != 0) return status;
    std::vector<SectorReading> readings;
    readings.reserve(plan.stampReads.size() * kStampSectors);
    steps_.Start(CheckPhase::Reads, plan.stampReads.size());
    for (const uint32_t stamp : plan.stampReads) {
      if (const int status = ReadBack(stamp, readings); status != 0) return status;
      if (const int stop = Step(); stop != 0) return stop;
    }
    result_.verdict = JudgeCapacity(cardSectors_, readings, writes_.Failed());
    result_.verdict.flushSectors = plan.firstRegion.count;
    return 0;
  }

  // A failed read is a finding, not the end, unless the card has gone.
  int ReadBack(uint32_t first, std::vector<SectorReading>& readings) {
    const bool unsaved = Unsaved({first, kStampSectors});
    const int status = unsaved ? kHostIoError : card_.ReadSectors(buffer_, kStampSectors, first);
    if (status == kHostCardGone) return status;
    if (!unsaved) ++figures_.stampReads;
    for (uint32_t i = 0; i < kStampSectors; ++i) {
      const uint32_t sector = first + i;
      StampReading reading;
      if (writes_.HasFailed(sector)) {
        reading = {StampClass::WriteError, 0};
      } else if (status != 0) {
        reading = {StampClass::ReadError, 0};
      } else {
        reading = ClassifySector(key_, sector, cardSectors_, buffer_ + BytesOf(i));
      }
      readings.push_back({sector, reading});
    }
    return 0;
  }

  int Flush() { return writes_.Flushed(flush_ ? flush_() : writes_.Confirm()); }

  // Reports the step, then stops when Cancel or a power event came meanwhile.
  int Step() {
    steps_.Step();
    if (flags_.AbortRequested != 0) flags_.CancelRequested = 1;
    return flags_.CancelRequested != 0 ? capacity_check::kCancelled : 0;
  }

  SectorDevice& card_;
  const CardFlush& flush_;
  const StampKey& key_;
  RunFlags& flags_;
  PhaseSteps& steps_;
  CapacityCheckResult& result_;
  CheckFigures& figures_;
  ConfirmedWrites writes_;
  uint8_t* buffer_;
  std::unique_ptr<uint8_t[]> batch_;
  uint32_t cardSectors_ = 0;
  std::vector<SectorRange> unsaved_;  // ranges the check could not read and keeps its hands off
  bool written_ = false;
};

// Puts each saved range back, then reads each again.
class Restore {
 public:
  Restore(SectorDevice& card, const CardFlush& flush, SavedRanges& saved, PhaseSteps& steps, RestoreOutcome& outcome,
          uint8_t* savedBytes, uint8_t* readBytes)
      : card_(card),
        flush_(flush),
        saved_(saved),
        steps_(steps),
        outcome_(outcome),
        writes_(card, figures_),
        savedBytes_(savedBytes),
        readBytes_(readBytes) {}

  int Run() {
    outcome_ = RestoreOutcome{};
    outcome_.ran = true;
    std::vector<SectorRange> bad;
    steps_.Start(CheckPhase::Restore, 2 * uint64_t{saved_.Count()});
    int ended = 0;
    for (std::size_t i = 0; i < saved_.Count() && ended == 0; ++i) {
      const SectorRange range = saved_.Range(i);
      if (saved_.Load(i, savedBytes_) != 0) {
        bad.push_back(range);
      } else {
        ended = writes_.Write(savedBytes_, range);
        if (ended == 0) outcome_.sectors += range.count;
      }
      steps_.Step();
    }
    if (ended == 0) ended = writes_.Flushed(flush_ ? flush_() : writes_.Confirm());
    for (std::size_t i = 0; i < saved_.Count(); ++i) {
      const SectorRange range = saved_.Range(i);
      if (ended != 0 || !ReadsBackWhatItHeld(i, range, ended)) bad.push_back(range);
      steps_.Step();
    }
    outcome_.notRestored = JoinRanges(std::move(bad));
    outcome_.verified = outcome_.notRestored.empty();
    return ended;
  }

 private:
  bool ReadsBackWhatItHeld(std::size_t index, const SectorRange& range, int& ended) {
    if (saved_.Load(index, savedBytes_) != 0) return false;
    const int status = card_.ReadSectors(readBytes_, range.count, range.first);
    if (status == kHostCardGone) ended = status;
    return status == 0 && std::memcmp(savedBytes_, readBytes_, BytesOf(range.count)) == 0;
  }

  SectorDevice& card_;
  const CardFlush& flush_;
  SavedRanges& saved_;
  PhaseSteps& steps_;
  RestoreOutcome& outcome_;
  CheckFigures figures_;
  ConfirmedWrites writes_;
  uint8_t* savedBytes_;
  uint8_t* readBytes_;
};

enum class SavedMatch { Stamped, Unchanged, Other };

// What the card holds at the saved ranges: somewhere a stamp made with `key`, else exactly the saved
// bytes everywhere, else something else. A range that cannot be read or loaded proves nothing.
SavedMatch MatchSaved(SectorDevice& card, SavedRanges& saved, const StampKey& key, uint8_t* savedBytes,
                      uint8_t* readBytes, int& status) {
  CardIdentity identity;
  status = card.IdentifyCard(identity);
  if (status != 0) return SavedMatch::Other;
  bool unchanged = true;
  for (std::size_t i = 0; i < saved.Count(); ++i) {
    const SectorRange range = saved.Range(i);
    const int read = card.ReadSectors(readBytes, range.count, range.first);
    if (read == kHostCardGone) {
      status = read;
      return SavedMatch::Other;
    }
    if (read != 0 || saved.Load(i, savedBytes) != 0) {
      unchanged = false;
      continue;
    }
    for (uint32_t s = 0; s < range.count; ++s) {
      const StampClass kind = ClassifySector(key, range.first + s, identity.userSectors, readBytes + BytesOf(s)).kind;
      if (kind == StampClass::Good || kind == StampClass::Alias) return SavedMatch::Stamped;
    }
    unchanged = unchanged && std::memcmp(savedBytes, readBytes, BytesOf(range.count)) == 0;
  }
  return unchanged ? SavedMatch::Unchanged : SavedMatch::Other;
}

}  // namespace

int MemorySavedRanges::Keep(const SectorRange& range, const uint8_t* bytes) {
  ranges_.push_back(range);
  bytes_.emplace_back(bytes, bytes + BytesOf(range.count));
  return 0;
}

int MemorySavedRanges::Load(std::size_t index, uint8_t* bytes) {
  std::memcpy(bytes, bytes_[index].data(), bytes_[index].size());
  return 0;
}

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

int CheckCapacity(SectorDevice& card, const CardFlush& flush, const CapacityCheckOptions& options,
                  const CheckSecrets& secrets, RunFlags& flags, const CheckProgress& progress,
                  CapacityCheckResult& result) {
  result = CapacityCheckResult{};
  CardIdentity identity;
  if (const int status = card.IdentifyCard(identity); status != 0) return status;
  if (identity.userSectors < kStampSectors) return capacity_check::kCardTooSmall;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunkBytes]);
  if (!buffer) return capacity_check::kOutOfMemory;

  const CapacityPlan plan = PlanCapacityCheck(identity.userSectors, options.flushSectors, secrets.planSeed);
  flags.CancelRequested = 0;
  PhaseSteps steps(progress);
  CheckRun run(card, flush, secrets.stamps, flags, steps, result, buffer.get());
  if (options.keep == nullptr) return run.RunDestructive(identity.userSectors, plan);

  const int status = run.RunKeeping(identity.userSectors, plan, *options.keep);
  if (!run.Written()) return status;
  const int restored = RestoreSavedRanges(card, flush, *options.keep, progress, result.restore);
  return status != 0 ? status : restored;
}

int RestoreSavedRanges(SectorDevice& card, const CardFlush& flush, SavedRanges& saved, const CheckProgress& progress,
                       RestoreOutcome& outcome, const RestoreGuard& guard) {
  outcome = RestoreOutcome{};
  uint32_t largest = 0;
  for (std::size_t i = 0; i < saved.Count(); ++i) largest = std::max(largest, saved.Range(i).count);
  std::unique_ptr<uint8_t[]> savedBytes(new (std::nothrow) uint8_t[BytesOf(largest) + 1]);
  std::unique_ptr<uint8_t[]> readBytes(new (std::nothrow) uint8_t[BytesOf(largest) + 1]);
  if (!savedBytes || !readBytes) return capacity_check::kOutOfMemory;
  if (guard.cardSectors != 0) {
    CardIdentity identity;
    if (const int status = card.IdentifyCard(identity); status != 0) return status;
    if (identity.userSectors != guard.cardSectors) return capacity_check::kOtherCard;
  }
  if (guard.stamps != nullptr) {
    int status = 0;
    const SavedMatch match = MatchSaved(card, saved, *guard.stamps, savedBytes.get(), readBytes.get(), status);
    if (status != 0) return status;
    if (match == SavedMatch::Other) return capacity_check::kOtherCard;
    if (match == SavedMatch::Unchanged) {
      outcome.ran = true;
      outcome.verified = true;
      return 0;
    }
  }
  PhaseSteps steps(progress);
  return Restore(card, flush, saved, steps, outcome, savedBytes.get(), readBytes.get()).Run();
}

}  // namespace cardwright
