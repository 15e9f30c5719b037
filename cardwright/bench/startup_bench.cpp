// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to the first painted main window: Cardwright (over one 64 GB card image) against the
// least a Qt dialog program does, run alternately in the same session. Prints each program's median
// and fastest time and the ratio of the medians.
//
//   startup_bench [RUNS]
//
// Without a display the programs draw offscreen.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultRuns = 20;
constexpr uint64_t kCardBytes = uint64_t{64} << 30;

long long MonotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Starts `argv`, reads the moment its window was painted from its output and waits for it to end;
// milliseconds from the start, or nothing when it did not report.
std::optional<double> TimeToShown(const std::vector<std::string>& argv) {
  int output[2];
  if (::pipe(output) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const long long start = MonotonicNanoseconds();
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    return std::nullopt;
  }
  std::string text;
  char buffer[64];
  ssize_t n = 0;
  while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (text.empty()) return std::nullopt;
  return static_cast<double>(std::atoll(text.c_str()) - start) / 1e6;
}

struct Figures {
  double median;
  double fastest;
};

Figures Summary(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
  char pattern[] = "/tmp/cardwright-startup-XXXXXX";
  const fs::path work = ::mkdtemp(pattern);
  const fs::path card = work / "card.img";
  if (std::FILE* file = std::fopen(card.c_str(), "w")) std::fclose(file);
  fs::resize_file(card, kCardBytes);
  ::setenv("CARDWRIGHT_DOSDEVICES", (work / "dosdevices").c_str(), 1);
  ::setenv("CARDWRIGHT_LIBDIR", CARDWRIGHT_LIBRARY_DIR, 1);
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }

  const std::vector<std::string> cardwright = {CARDWRIGHT_PROBE, "--card", card.string()};
  const std::vector<std::string> minimal = {MINIMAL_PROBE};
  TimeToShown(cardwright);  // the first start of each fills the caches
  TimeToShown(minimal);
  std::vector<double> cardwrightTimes;
  std::vector<double> minimalTimes;
  for (int i = 0; i < runs; ++i) {
    const std::optional<double> a = TimeToShown(cardwright);
    const std::optional<double> b = TimeToShown(minimal);
    if (!a || !b) {
      std::fprintf(stderr, "startup_bench: a program ended without showing its window\n");
      fs::remove_all(work);
      return 1;
    }
    cardwrightTimes.push_back(*a);
    minimalTimes.push_back(*b);
  }
  fs::remove_all(work);

  const Figures ours = Summary(cardwrightTimes);
  const Figures base = Summary(minimalTimes);
  std::printf("start-up to the first painted window, %d runs each (%s)\n", runs,
              std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM") : "display");
  std::printf("  %-28s median %7.1f ms   fastest %7.1f ms\n", "cardwright --card (64 GB)", ours.median, ours.fastest);
  std::printf("  %-28s median %7.1f ms   fastest %7.1f ms\n", "minimal Qt dialog", base.median, base.fastest);
  std::printf("  ratio of the medians: %.2f\n", ours.median / base.median);
  return 0;
}
