// SPDX-License-Identifier: GPL-3.0-or-later
// `cardwright-cli watch` with two things put in for a test: the device manager's events come from a
// FIFO, a line each ("add NAME", "change NAME" for a medium change, "remove NAME"), and the disks are
// looked up in a sysfs and /dev the test made, where it can mark loop devices as removable disks.
// Usage: watch_driver SYS DEV EVENTS [watch options...]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/card_station.h"
#include "cardwright/platform/disk_arrivals.h"

namespace {

class FifoDiskArrivals final : public cardwright::platform::DiskArrivals {
 public:
  // Read and write: the FIFO never reports its end while the test opens and closes it between lines.
  explicit FifoDiskArrivals(const char* path) : fd_(::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~FifoDiskArrivals() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FifoDiskArrivals(const FifoDiskArrivals&) = delete;
  FifoDiskArrivals& operator=(const FifoDiskArrivals&) = delete;

  int Descriptor() const override { return fd_; }

  std::vector<cardwright::platform::DiskEvent> Take() override {
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, static_cast<size_t>(got));
    std::vector<cardwright::platform::DiskEvent> events;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      const std::size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      const std::string action = line.substr(0, space);
      using Kind = cardwright::platform::DiskEvent::Kind;
      events.push_back({action == "remove" ? Kind::Removed : Kind::Sighted, line.substr(space + 1)});
    }
    return events;
  }

 private:
  int fd_;
  std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace cardwright::cli;
  if (argc < 4) {
    std::fprintf(stderr, "usage: watch_driver SYS DEV EVENTS [watch options...]\n");
    return kExitUsage;
  }
  std::vector<std::string_view> words{"watch"};
  words.insert(words.end(), argv + 4, argv + argc);
  Arguments parsed;
  std::string error;
  if (ParseArguments(words, parsed, error) != kExitOk || parsed.command != Command::Watch) {
    std::fprintf(stderr, "watch_driver: %s\n", error.c_str());
    return kExitUsage;
  }
  FifoDiskArrivals arrivals(argv[3]);
  cardwright::platform::BlockDeviceRoots roots;
  roots.sys = argv[1];
  roots.dev = argv[2];
  return RunWatch(parsed.watch, arrivals, roots, stdin, stdout, stderr);
}
