// SPDX-License-Identifier: GPL-3.0-or-later
// The format operations against one real target, as the program runs them: the drive map, the host
// library, the card context. The target (a card image or a loop device) is named by
// CARDWRIGHT_BENCH_TARGET; format_bench.sh prepares it and sets the figures beside the system's tools.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "cardwright/cli/card_target.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/flash_erase.h"
#include "cardwright/format/overwrite_erase.h"
#include "cardwright/platform/clock.h"
#include "cardwright/resources/program_resources.h"

namespace cardwright {
namespace {

// A progress window nobody looks at: the erases report to it, and it lets no event in.
class SilentProgress final : public ProgressSink {
 public:
  explicit SilentProgress(RunState& run) : ProgressSink(run, english_) {}
  void Create(const ProgressTexts&) override {}
  void Close() override {}
  void SetLineText(ProgressLine, const std::string&) override {}
  void PumpMessages() override {}

 private:
  static inline const ProgramResources english_;
};

// The bench target, mapped as a drive with the host library loaded. Each run opens the card
// context and closes it again, since the library makes the writes durable when it closes.
struct BenchTarget {
  cli::CardTarget target;
  std::string error;
  bool ready = false;

  BenchTarget() {
    const char* path = std::getenv("CARDWRIGHT_BENCH_TARGET");
    if (path == nullptr) {
      error = "set CARDWRIGHT_BENCH_TARGET to a card image or a loop device";
    } else if (target.Open(path, {}, error)) {
      ready = target.LoadLibrary();
      if (!ready) error = "the host library does not load";
    }
  }
  DeviceState& Device() { return target.Device(); }
  uint16_t Drive() const { return DriveNumberOf(target.Drive()); }
  bool Open() { return Device().context.OpenCardContext(Drive(), kModeFormat); }
  bool Close() { return Device().context.CloseCardContext() == 0; }
  uint64_t Bytes() {
    CardIdentity identity;
    const bool known = Open() && Device().context.IdentifyCard(identity) == 0;
    Close();
    return known ? uint64_t{identity.userSectors} * kSectorBytes : 0;
  }
};

// Runs `operation` once per iteration between opening and closing the card; 0 from it goes on.
template <typename Operation>
void RunOnTarget(benchmark::State& state, Operation operation) {
  BenchTarget card;
  if (!card.ready) {
    state.SkipWithError(card.error.c_str());
    return;
  }
  const uint64_t bytes = card.Bytes();
  for (auto _ : state) {
    if (!card.Open() || operation(card) != 0 || !card.Close()) {
      state.SkipWithError("the operation failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_OverwriteErase(benchmark::State& state) {
  RunState run;
  SilentProgress progress(run);
  RunOnTarget(state, [&](BenchTarget& card) {
    uint32_t notes = 0;
    return OverwriteErase(card.Device().context, run.flags, &progress, notes);
  });
}
BENCHMARK(BM_OverwriteErase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlashErase(benchmark::State& state) {
  RunState run;
  SilentProgress progress(run);
  RunOnTarget(state, [&](BenchTarget& card) {
    uint32_t notes = 0;
    return FlashErase(card.Device(), card.Drive(), progress, 0, notes);
  });
}
BENCHMARK(BM_FlashErase)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickFormat(benchmark::State& state) {
  RunState run;
  EngineState engine;
  const SystemClock clock;
  RunOnTarget(state, [&](BenchTarget& card) {
    EngineRun engineRun{card.Device().context, run.flags, nullptr, clock, engine};
    std::u16string label = u"BENCH";
    const EngineResult result = FormatCard(engineRun, label, false);
    return result == EngineResult::TableReplaced ? 0 : static_cast<int>(result) + 1;
  });
}
BENCHMARK(BM_QuickFormat)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cardwright

BENCHMARK_MAIN();
