// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cardwright/bench/counting_device.h"
#include "cardwright/device/file_sector_device.h"
#include "cardwright/device/memory_card.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/engine/volume_layout.h"
#include "cardwright/platform/clock.h"

namespace cardwright {
namespace {

// Capacities spread evenly on a log scale from 4 MB to the largest card, so every file system and
// every row of the capacity tables gets its share. A fixed start keeps runs comparable.
std::vector<uint32_t> RandomCapacities() {
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> exponent(13.0, 32.0);
  std::vector<uint32_t> sizes(4096);
  for (uint32_t& size : sizes) {
    size = static_cast<uint32_t>(std::min(std::exp2(exponent(random)), 4294967295.0));
  }
  return sizes;
}

void BM_ComputeVolumeLayout(benchmark::State& state) {
  const std::vector<uint32_t> sizes = RandomCapacities();
  std::size_t next = 0;
  for (auto _ : state) {
    uint32_t n = sizes[next];
    VolumeLayout layout;
    ApplyCapacityTables(layout, n);
    benchmark::DoNotOptimize(ComputeVolumeLayout(n, layout));
    benchmark::DoNotOptimize(layout);
    next = (next + 1) % sizes.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ComputeVolumeLayout);

// The same through the card query, with size adjustment and the refused band, as the CLI's layout
// command does it.
void BM_PlanVolume(benchmark::State& state) {
  const std::vector<uint32_t> sizes = RandomCapacities();
  std::size_t next = 0;
  for (auto _ : state) {
    MemoryCard card(sizes[next]);
    benchmark::DoNotOptimize(PlanVolume(card, state.range(0) != 0, nullptr));
    next = (next + 1) % sizes.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PlanVolume)->ArgName("adjust")->Arg(0)->Arg(1);

// A sparse image file of the card's size in $CARDWRIGHT_BENCH_DIR (else the temporary directory),
// removed when the benchmark ends.
class SparseImage {
 public:
  explicit SparseImage(uint32_t sectors) : sectors_(sectors) {
    const char* dir = std::getenv("CARDWRIGHT_BENCH_DIR");
    std::string pattern = (dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
                          "cardwright-bench-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      path_ = pattern;
    }
  }
  ~SparseImage() {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  SparseImage(const SparseImage&) = delete;
  SparseImage& operator=(const SparseImage&) = delete;

  // Back to a never-written card: every format starts from the same state.
  bool Reset() const {
    return !path_.empty() && ::truncate(path_.c_str(), 0) == 0 &&
           ::truncate(path_.c_str(), static_cast<off_t>(sectors_) * kSectorBytes) == 0;
  }
  const std::string& Path() const { return path_; }

 private:
  uint32_t sectors_;
  std::string path_;
};

// One quick format as the CLI runs it: open the image, format, flush, close.
void BM_QuickFormatImage(benchmark::State& state) {
  const auto sectors = static_cast<uint32_t>(state.range(0));
  SparseImage image(sectors);
  const FixedClock clock(1'765'000'000, LocalDateTime{2025, 12, 6, 12, 0, 0});
  uint64_t bytes = 0;
  uint64_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!image.Reset()) {
      state.SkipWithError("cannot create the image file");
      break;
    }
    state.ResumeTiming();
    int status = 0;
    std::string error;
    auto file = FileSectorDevice::Open(image.Path(), status, error);
    if (!file) {
      state.SkipWithError(error.c_str());
      break;
    }
    CountingDevice card(*file);
    RunFlags flags;
    EngineState engine;
    EngineRun run{card, flags, nullptr, clock, engine};
    std::u16string label = u"BENCH";
    const EngineResult result = FormatCard(run, label, false);
    if (result != EngineResult::Ok && result != EngineResult::TableReplaced) {
      state.SkipWithError("the format failed");
      break;
    }
    if (file->Flush() != 0) {
      state.SkipWithError("flushing the image failed");
      break;
    }
    bytes += card.BytesWritten();
    writes += card.Writes();
  }
  const auto iterations = static_cast<double>(state.iterations());
  if (iterations > 0) {
    state.counters["bytes_written"] = benchmark::Counter(static_cast<double>(bytes) / iterations);
    state.counters["writes"] = benchmark::Counter(static_cast<double>(writes) / iterations);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_QuickFormatImage)
    ->ArgName("sectors")
    ->Arg(15'523'840)      // 8 GB, FAT32
    ->Arg(62'333'952)      // 32 GB, FAT32
    ->Arg(124'735'488)     // 64 GB, exFAT
    ->Arg(4'000'000'000)   // 2 TB, exFAT
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace cardwright

BENCHMARK_MAIN();
