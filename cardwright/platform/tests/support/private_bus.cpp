// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/tests/support/private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "cardwright/platform/linux_access_service.h"
#include "cardwright/platform/tests/support/command.h"

extern char** environ;

namespace cardwright::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr auto kStartLimit = std::chrono::seconds(60);  // a loaded machine starts Python slowly

std::string FirstLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

}  // namespace

std::unique_ptr<BackgroundProgram> BackgroundProgram::Start(const std::vector<std::string>& argv,
                                                            std::string* firstLine) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (firstLine != nullptr) posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned == 0 && firstLine != nullptr) *firstLine = FirstLine(pipeFds[0]);
  ::close(pipeFds[0]);
  if (spawned != 0) return nullptr;
  return std::unique_ptr<BackgroundProgram>(new BackgroundProgram(pid));
}

BackgroundProgram::~BackgroundProgram() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string UdisksStandInUnavailable() {
  if (RunCommand({"dbus-daemon", "--version"}) != 0) return "dbus-daemon is not installed";
  if (RunCommand({kPython, "-c", "import dbusmock"}) != 0) return "python3-dbusmock is not installed";
  return {};
}

std::unique_ptr<PrivateSystemBus> PrivateSystemBus::Start(Udisks udisks, std::string& why) {
  std::unique_ptr<PrivateSystemBus> bus(new PrivateSystemBus);
  char pattern[] = "/tmp/cardwright-bus-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    why = "no folder for the bus";
    return nullptr;
  }
  bus->folder_ = pattern;
  ::chmod(pattern, 0755);  // the user a test plays reaches the socket in it
  const std::filesystem::path folder = bus->folder_;
  std::ofstream config(folder / "bus.conf");
  config << "<busconfig>\n  <type>system</type>\n  <listen>unix:dir=" << bus->folder_ << "</listen>\n"
         << "  <auth>EXTERNAL</auth>\n";
  if (udisks != Udisks::None) config << "  <servicedir>" << bus->folder_ << "</servicedir>\n";
  config << "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
         << "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n</busconfig>\n";
  config.close();
  // The bus hands its address to what it starts as DBUS_STARTER_ADDRESS.
  std::ofstream(folder / "org.freedesktop.UDisks2.service")
      << "[D-BUS Service]\nName=org.freedesktop.UDisks2\n"
      << "Exec=/bin/sh -c 'DBUS_SYSTEM_BUS_ADDRESS=$DBUS_STARTER_ADDRESS exec " << kPython
      << " -m dbusmock --system --logfile /dev/null --template " CARDWRIGHT_UDISKS_TEST_DIR "/udisks2_mock.py'\n";

  bus->daemon_ = BackgroundProgram::Start(
      {"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork", "--print-address=1"},
      &bus->address_);
  if (bus->daemon_ == nullptr || bus->address_.empty()) {
    why = "dbus-daemon does not start";
    return nullptr;
  }
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address_.c_str(), 1);
  if (udisks == Udisks::Running) {
    platform::LinuxAccessService service;
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    service.StartService("org.freedesktop.UDisks2");
    while (!service.ProbePipe("org.freedesktop.UDisks2")) {
      if (std::chrono::steady_clock::now() > limit) {
        why = "the udisks2 stand-in does not come up on the bus";
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return bus;
}

void PrivateSystemBus::ForgetUdisks() {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(folder_) / "org.freedesktop.UDisks2.service", ignored);
}

PrivateSystemBus::~PrivateSystemBus() {
  daemon_.reset();  // what it started loses the bus and ends
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace cardwright::testing
