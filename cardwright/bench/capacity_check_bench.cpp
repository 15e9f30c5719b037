// SPDX-License-Identifier: GPL-3.0-or-later
// The capacity check against every simulated card: writes, reads and time per card, whether the
// verdict came out right, and what the same I/O would take on a slow and on a fast real card. Then
// the destructive check and the one that keeps what the card holds, on a 64 GB card: the bytes each
// moves and the time each would take on a card with the modelled speeds below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cardwright/format/capacity_check.h"
#include "cardwright/format/tests/simulated_fakes.h"

namespace cardwright {
namespace {

// A real card's costs: a write that does not continue the one before pays the random-write time,
// every write and read moves its bytes at the card's speed, and every flush (the host closing and
// opening the card) costs its time.
struct RealCard {
  double randomWriteSeconds;
  double writeBytesPerSecond;
  double readBytesPerSecond;
  double flushSeconds;
};
constexpr RealCard kSlowCard{0.010, 10e6, 10e6, 0.050};
constexpr RealCard kFastCard{0.001, 90e6, 90e6, 0.010};
// The card the check's time budget is set for: 3 ms per random write, 10 MB/s writes, reads at
// 40 MB/s, 50 ms per flush; and the same card reading no faster than it writes.
constexpr RealCard kBudgetCard{0.003, 10e6, 40e6, 0.050};
constexpr RealCard kBudgetCardSlowReads{0.003, 10e6, 10e6, 0.050};
constexpr uint32_t k64Gb = 125'000'000;

// Passes every call to the card and adds up what it would cost on each real card modelled.
class TimedCard final : public SectorDevice {
 public:
  explicit TimedCard(SectorDevice& card) : card_(card) {}

  LibraryVariant Variant() const override { return card_.Variant(); }
  int IdentifyCard(CardIdentity& identity) override { return card_.IdentifyCard(identity); }
  int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    readBytes_ += uint64_t{count} * kSectorBytes;
    for (std::size_t i = 0; i < kModels; ++i) seconds_[i] += count * kSectorBytes / kModel[i].readBytesPerSecond;
    return card_.ReadSectors(buffer, count, firstSector);
  }
  int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    const bool continues = firstSector == nextWrite_;
    nextWrite_ = firstSector + count;
    writtenBytes_ += uint64_t{count} * kSectorBytes;
    for (std::size_t i = 0; i < kModels; ++i) {
      seconds_[i] +=
          (continues ? 0.0 : kModel[i].randomWriteSeconds) + count * kSectorBytes / kModel[i].writeBytesPerSecond;
    }
    return card_.WriteSectors(buffer, count, firstSector);
  }
  int CheckCardPresent() override { return card_.CheckCardPresent(); }
  int FinishWrites() override { return card_.FinishWrites(); }

  int Flush() {
    for (std::size_t i = 0; i < kModels; ++i) seconds_[i] += kModel[i].flushSeconds;
    nextWrite_ = kNoWrite;
    return 0;
  }

  static constexpr std::size_t kModels = 4;
  static constexpr RealCard kModel[kModels] = {kSlowCard, kFastCard, kBudgetCard, kBudgetCardSlowReads};
  double Seconds(std::size_t model) const { return seconds_[model]; }
  uint64_t WrittenBytes() const { return writtenBytes_; }
  uint64_t ReadBytes() const { return readBytes_; }

 private:
  static constexpr uint32_t kNoWrite = ~uint32_t{0};
  SectorDevice& card_;
  uint32_t nextWrite_ = kNoWrite;
  double seconds_[kModels] = {};
  uint64_t writtenBytes_ = 0;
  uint64_t readBytes_ = 0;
};

bool Right(const FakeCase& fake, const CapacityVerdict& verdict) {
  if (verdict.kind != fake.kind || verdict.moduloSectors != fake.modulo) return false;
  if (!fake.realEnd) return verdict.usableSectors == fake.model.reportedSectors;
  return verdict.usableSectors <= *fake.realEnd && verdict.usableSectors + uint64_t{kGridSpacingSectors} >= *fake.realEnd;
}

// One check of the card `timed` wraps; `keep` set: the check that keeps what the card holds.
int TimedCheck(TimedCard& timed, SavedRanges* keep, CapacityCheckResult& result) {
  CheckSecrets secrets;
  if (!DrawCheckSecrets(secrets)) return capacity_check::kNoRandomness;
  RunFlags flags;
  CapacityCheckOptions options;
  options.keep = keep;
  return CheckCapacity(
      timed, [&timed] { return timed.Flush(); }, options, secrets, flags, {}, result);
}

void CheckOneCard(benchmark::State& state, const FakeCase& fake) {
  CapacityCheckResult result;
  bool right = true;
  double slow = 0;
  double fast = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<FakeCard> card = PrepareFake(fake);
    TimedCard timed(*card);
    state.ResumeTiming();
    if (TimedCheck(timed, nullptr, result) != 0) right = false;
    right = right && Right(fake, result.verdict);
    slow = timed.Seconds(0);
    fast = timed.Seconds(1);
  }
  const CheckFigures& figures = result.figures;
  state.counters["stampWrites"] = figures.stampWrites;
  state.counters["seqMiB"] = static_cast<double>(figures.regionSectors) * kSectorBytes / (1024.0 * 1024.0);
  state.counters["stampReads"] = figures.stampReads;
  state.counters["slowCard_s"] = slow;
  state.counters["fastCard_s"] = fast;
  state.counters["right"] = right ? 1 : 0;
}

// The destructive check against the one that keeps what the card holds, on a genuine 64 GB card:
// modelled seconds on the budget card (reads at 40 MB/s, and at 10 MB/s), and the bytes moved.
void CheckCost(benchmark::State& state, bool keeping) {
  double budget = 0;
  double slowReads = 0;
  uint64_t written = 0;
  uint64_t read = 0;
  bool verified = true;
  for (auto _ : state) {
    FakeCard card(FakeModel{k64Gb});
    TimedCard timed(card);
    MemorySavedRanges kept;
    CapacityCheckResult result;
    if (TimedCheck(timed, keeping ? &kept : nullptr, result) != 0) verified = false;
    verified = verified && result.verdict.kind == CapacityVerdictKind::Genuine && result.restore.verified == keeping;
    budget = timed.Seconds(2);
    slowReads = timed.Seconds(3);
    written = timed.WrittenBytes();
    read = timed.ReadBytes();
  }
  state.counters["modelled_s"] = budget;
  state.counters["modelledSlowReads_s"] = slowReads;
  state.counters["writtenMiB"] = static_cast<double>(written) / (1024.0 * 1024.0);
  state.counters["readMiB"] = static_cast<double>(read) / (1024.0 * 1024.0);
  state.counters["right"] = verified ? 1 : 0;
}

double Smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

const bool kRegistered = [] {
  for (const FakeCase& fake : SimulatedFakes()) {
    benchmark::RegisterBenchmark(("CapacityCheck/" + fake.name).c_str(), CheckOneCard, fake)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  for (const bool keeping : {false, true}) {
    benchmark::RegisterBenchmark(keeping ? "CheckCost/64GB/keeping" : "CheckCost/64GB/destructive", CheckCost, keeping)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ComputeStatistics("min", Smallest)
        ->ComputeStatistics("max", Largest)
        ->ReportAggregatesOnly(true);
  }
  return true;
}();

}  // namespace
}  // namespace cardwright

BENCHMARK_MAIN();
