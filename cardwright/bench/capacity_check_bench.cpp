// SPDX-License-Identifier: GPL-3.0-or-later
// The capacity check against every simulated card: writes, reads and time per card, whether the
// verdict came out right, and what the same writes would cost on a slow and on a fast real card.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "cardwright/format/capacity_check.h"
#include "cardwright/format/tests/simulated_fakes.h"

namespace cardwright {
namespace {

struct RealCard {
  double randomWriteSeconds;
  double randomReadSeconds;
  double bytesPerSecond;
};
constexpr RealCard kSlowCard{0.010, 0.002, 10e6};
constexpr RealCard kFastCard{0.001, 0.0005, 90e6};
constexpr double kStampBytes = kStampSectors * kSectorBytes;

double Seconds(const CheckFigures& figures, const RealCard& card) {
  const double sequentialBytes = static_cast<double>(figures.regionSectors) * kSectorBytes;
  return figures.stampWrites * (card.randomWriteSeconds + kStampBytes / card.bytesPerSecond) +
         sequentialBytes / card.bytesPerSecond +
         figures.stampReads * (card.randomReadSeconds + kStampBytes / card.bytesPerSecond);
}

bool Right(const FakeCase& fake, const CapacityVerdict& verdict) {
  if (verdict.kind != fake.kind || verdict.moduloSectors != fake.modulo) return false;
  if (!fake.realEnd) return verdict.usableSectors == fake.model.reportedSectors;
  return verdict.usableSectors <= *fake.realEnd && verdict.usableSectors + uint64_t{kGridSpacingSectors} >= *fake.realEnd;
}

void CheckOneCard(benchmark::State& state, const FakeCase& fake) {
  CapacityCheckResult result;
  bool right = true;
  uint64_t writeCalls = 0;
  uint64_t readCalls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<FakeCard> card = PrepareFake(fake);
    CheckSecrets secrets;
    DrawCheckSecrets(secrets);
    RunFlags flags;
    const uint64_t writesBefore = card->Writes();
    const uint64_t readsBefore = card->Reads();
    state.ResumeTiming();
    if (CheckCapacity(*card, {}, kGridSpacingSectors, secrets, flags, {}, result) != 0) right = false;
    right = right && Right(fake, result.verdict);
    writeCalls = card->Writes() - writesBefore;
    readCalls = card->Reads() - readsBefore;
  }
  const CheckFigures& figures = result.figures;
  state.counters["writeCalls"] = static_cast<double>(writeCalls);
  state.counters["readCalls"] = static_cast<double>(readCalls);
  state.counters["stampWrites"] = figures.stampWrites;
  state.counters["seqMiB"] = static_cast<double>(figures.regionSectors) * kSectorBytes / (1024.0 * 1024.0);
  state.counters["stampReads"] = figures.stampReads;
  state.counters["slowCard_s"] = Seconds(figures, kSlowCard);
  state.counters["fastCard_s"] = Seconds(figures, kFastCard);
  state.counters["right"] = right ? 1 : 0;
}

const bool kRegistered = [] {
  for (const FakeCase& fake : SimulatedFakes()) {
    benchmark::RegisterBenchmark(("CapacityCheck/" + fake.name).c_str(), CheckOneCard, fake)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
}  // namespace cardwright

BENCHMARK_MAIN();
