// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/speed_test.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "cardwright/engine/partition_table.h"
#include "cardwright/engine/volume_driver.h"

namespace cardwright {
namespace {

constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr double kBytesPerMegabyte = 1'000'000;
// A phase stops at its time limit: a card that needs longer is far below every class.
constexpr uint64_t kSequentialSeconds = 600;
constexpr uint64_t kRandomSeconds = 60;
constexpr uint32_t kPageBytes = 4096;

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// splitmix64: the test data and the random places need to be unpredictable to the card, not secret.
class Mixer {
 public:
  explicit Mixer(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

double Megabytes(uint64_t bytes, uint64_t nanoseconds) {
  return static_cast<double>(bytes) * kNanosecondsPerSecond / kBytesPerMegabyte / static_cast<double>(std::max<uint64_t>(nanoseconds, 1));
}

// The figures of the timed pieces: the first counts towards the average only.
RateFigures RateOf(const std::vector<uint64_t>& nanoseconds, uint32_t unitBytes, PhaseExtent extent) {
  RateFigures rate;
  rate.units = static_cast<uint32_t>(nanoseconds.size());
  rate.unitBytes = unitBytes;
  rate.bytes = uint64_t{unitBytes} * rate.units;
  rate.extent = extent;
  if (nanoseconds.empty()) return rate;
  uint64_t total = 0;
  for (const uint64_t time : nanoseconds) total += time;
  rate.averageMegabytes = Megabytes(rate.bytes, total);
  std::vector<double> speeds;
  for (std::size_t i = nanoseconds.size() > 1 ? 1 : 0; i < nanoseconds.size(); ++i) {
    speeds.push_back(Megabytes(unitBytes, nanoseconds[i]));
  }
  std::sort(speeds.begin(), speeds.end());
  rate.minimumMegabytes = speeds.front();
  const std::size_t middle = speeds.size() / 2;
  rate.medianMegabytes = speeds.size() % 2 == 1 ? speeds[middle] : (speeds[middle - 1] + speeds[middle]) / 2;
  return rate;
}

class SpeedRun {
 public:
  SpeedRun(SectorDevice& card, const SpeedPlan& plan, const MonotonicClock& clock, RunFlags& flags,
           const SpeedProgress& progress, uint8_t* buffer)
      : card_(card), plan_(plan), clock_(clock), flags_(flags), progress_(progress), buffer_(buffer),
        mixer_(clock()) {}

  int Run(SpeedFigures& figures) {
    FillBuffer(plan_.timedSectors * kSectorBytes);
    std::vector<uint64_t> times;
    PhaseExtent extent = plan_.sequentialFull ? PhaseExtent::Full : PhaseExtent::SpaceBounded;
    if (const int status = Sequential(SpeedPhase::SequentialWrite, plan_.units, times, extent); status != 0) {
      return status;
    }
    const uint32_t unitBytes = plan_.timedSectors * kSectorBytes;
    figures.sequentialWrite = RateOf(times, unitBytes, extent);
    // What was written is read back, so the card reads flash it holds data in, not unwritten places.
    const uint32_t written = static_cast<uint32_t>(times.size());
    if (const int status = Sequential(SpeedPhase::SequentialRead, written, times, extent); status != 0) return status;
    figures.sequentialRead = RateOf(times, unitBytes, extent);

    const uint32_t randomArea = std::min(plan_.random.count, written * plan_.timedSectors);
    if (const int status = Random(SpeedPhase::RandomWrite, randomArea, kRandomWrites, figures.randomWrite);
        status != 0) {
      return status;
    }
    return Random(SpeedPhase::RandomRead, randomArea, kRandomReads, figures.randomRead);
  }

 private:
  void FillBuffer(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i += sizeof(uint64_t)) {
      const uint64_t word = mixer_.Next();
      std::copy_n(reinterpret_cast<const uint8_t*>(&word), sizeof word, buffer_ + i);
    }
  }

  // Every piece differs from the others, so that a card cannot keep one copy of repeated data.
  void MarkPiece(uint64_t piece) {
    for (uint32_t page = 0; page < plan_.timedSectors * kSectorBytes; page += kPageBytes) {
      std::copy_n(reinterpret_cast<const uint8_t*>(&piece), sizeof piece, buffer_ + page);
    }
  }

  // Writes or reads `units` timed pieces in order from the start of the sequential range; `times`
  // receives each piece's time. A write piece ends when the card has taken all of it.
  int Sequential(SpeedPhase phase, uint32_t units, std::vector<uint64_t>& times, PhaseExtent& extent) {
    times.clear();
    const uint64_t start = clock_();
    for (uint32_t unit = 0; unit < units; ++unit) {
      const uint32_t first = plan_.sequential.first + unit * plan_.timedSectors;
      const uint64_t begin = clock_();
      int status = 0;
      if (phase == SpeedPhase::SequentialWrite) {
        MarkPiece(unit);
        status = card_.WriteSectors(buffer_, plan_.timedSectors, first);
        if (status == 0) status = card_.FinishWrites();
      } else {
        status = card_.ReadSectors(buffer_, plan_.timedSectors, first);
      }
      if (status != 0) return status;
      const uint64_t end = clock_();
      times.push_back(end - begin);
      if (const int stop = Step(phase, unit + 1, units); stop != 0) return stop;
      if (end - start >= kSequentialSeconds * kNanosecondsPerSecond && unit + 1 < units) {
        extent = PhaseExtent::TimeLimited;
        break;
      }
    }
    return 0;
  }

  // `count` transfers of 4 KiB at random 4 KiB places in the first `areaSectors` of the sequential
  // range. Writes may be in flight together, as a card's host keeps them; the time ends when the last
  // has ended.
  int Random(SpeedPhase phase, uint32_t areaSectors, uint32_t count, IopsFigures& figures) {
    const uint32_t places = areaSectors / kRandomSectors;
    figures.extent = plan_.randomFull ? PhaseExtent::Full : PhaseExtent::SpaceBounded;
    const uint64_t begin = clock_();
    uint32_t done = 0;
    while (done < count) {
      if (phase == SpeedPhase::RandomWrite) std::copy_n(reinterpret_cast<const uint8_t*>(&done), sizeof done, buffer_);
      const uint32_t sector = plan_.sequential.first + static_cast<uint32_t>(mixer_.Next() % places) * kRandomSectors;
      const int status = phase == SpeedPhase::RandomWrite ? card_.WriteSectors(buffer_, kRandomSectors, sector)
                                                          : card_.ReadSectors(buffer_, kRandomSectors, sector);
      if (status != 0) return status;
      ++done;
      if (const int stop = Step(phase, done, count); stop != 0) return stop;
      if (clock_() - begin >= kRandomSeconds * kNanosecondsPerSecond && done < count) {
        figures.extent = PhaseExtent::TimeLimited;
        break;
      }
    }
    if (phase == SpeedPhase::RandomWrite) {
      if (const int status = card_.FinishWrites(); status != 0) return status;
    }
    figures.operations = done;
    const uint64_t elapsed = std::max<uint64_t>(clock_() - begin, 1);
    figures.iops = static_cast<double>(done) * kNanosecondsPerSecond / static_cast<double>(elapsed);
    return 0;
  }

  // Reports the step, then stops when Cancel or a power event came meanwhile.
  int Step(SpeedPhase phase, uint64_t done, uint64_t total) {
    if (progress_) progress_(phase, done, total);
    if (flags_.AbortRequested != 0) flags_.CancelRequested = 1;
    return flags_.CancelRequested != 0 ? speed_test::kCancelled : 0;
  }

  SectorDevice& card_;
  const SpeedPlan& plan_;
  const MonotonicClock& clock_;
  RunFlags& flags_;
  const SpeedProgress& progress_;
  uint8_t* buffer_;
  Mixer mixer_;
};

// The card holds the volume a format lays out for it: the partition table says so.
bool HoldsPlannedVolume(SectorDevice& card, const PlannedVolume& planned) {
  const std::optional<PartitionEntry> found = ReadFirstPartitionEntry(card);
  if (!found) return false;
  const PartitionEntry expected = BuildMasterBootRecord(planned.layout, planned.n).entries[0];
  return found->firstLba.Get() == expected.firstLba.Get() && found->sectorCount.Get() == expected.sectorCount.Get();
}

// The sectors the test may write in: 0, or a speed_test value.
int SpaceToTest(SectorDevice& card, const SpeedRequest& request, uint32_t userSectors, SectorSpan& space) {
  const PlannedVolume planned = PlanVolume(card, request.adjust, nullptr);
  if (request.space == SpeedSpace::FreeSpace) {
    if (planned.status != 0 || !HoldsPlannedVolume(card, planned)) return speed_test::kVolumeChanged;
    space = FreshVolumeFreeSpace(planned.layout);
    return 0;
  }
  // Where a format puts the data area, or past sector 0 for a card that gets no layout.
  space = {planned.status == 0 ? DataAreaStart(planned.layout) : 1, userSectors};
  return 0;
}

}  // namespace

SpeedPlan PlanSpeedTest(SectorSpan space, uint32_t auBytes) {
  SpeedPlan plan;
  plan.auSectors = (auBytes == 0 ? kDefaultAuBytes : auBytes) / kSectorBytes;
  plan.timedSectors = std::clamp(plan.auSectors, kSmallestTimedBytes / kSectorBytes, kLargestTimedBytes / kSectorBytes);
  const uint64_t first = RoundUp(space.first, plan.auSectors);
  const uint64_t end = space.end / plan.auSectors * plan.auSectors;
  if (end <= first) return plan;
  const uint64_t wanted = RoundUp(std::max<uint64_t>(uint64_t{kSequentialUnits} * plan.auSectors,
                                                     kSequentialBytes / kSectorBytes),
                                  std::max(plan.auSectors, plan.timedSectors));
  const uint64_t room = std::min(wanted, end - first);
  plan.units = static_cast<uint32_t>(room / plan.timedSectors);
  plan.sequential = {static_cast<uint32_t>(first), plan.units * plan.timedSectors};
  plan.sequentialFull = plan.sequential.count == wanted;
  const uint32_t randomSectors = static_cast<uint32_t>(kRandomAreaBytes / kSectorBytes);
  plan.random = {plan.sequential.first, std::min(plan.sequential.count, randomSectors)};
  plan.randomFull = plan.random.count == randomSectors;
  return plan;
}

int TestSpeed(SectorDevice& card, const SpeedRequest& request, RunFlags& flags, const SpeedProgress& progress,
              SpeedTestResult& result) {
  result = SpeedTestResult{};
  CardIdentity identity;
  if (const int status = card.IdentifyCard(identity); status != 0) return status;
  SectorSpan space;
  if (const int status = SpaceToTest(card, request, identity.userSectors, space); status != 0) return status;
  result.plan = PlanSpeedTest(space, request.auBytes);
  if (result.plan.units == 0 || result.plan.random.count < kRandomSectors) return speed_test::kNoSpace;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::size_t{result.plan.timedSectors} * kSectorBytes]);
  if (!buffer) return speed_test::kOutOfMemory;

  if (request.space == SpeedSpace::WholeCard) {
    const std::array<uint8_t, kSectorBytes> zeros{};
    if (const int status = card.WriteSectors(zeros.data(), 1, 0); status != 0) return status;
    if (const int status = card.FinishWrites(); status != 0) return status;
  }
  flags.CancelRequested = 0;
  SpeedRun run(card, result.plan, request.clock, flags, progress, buffer.get());
  return run.Run(result.figures);
}

}  // namespace cardwright
