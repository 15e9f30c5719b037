// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cardwright::testing {

// A program run in the background, ended (SIGTERM) and waited for at the end.
class BackgroundProgram {
 public:
  // Null when it does not start. `output`, when given, receives the first line it writes.
  static std::unique_ptr<BackgroundProgram> Start(const std::vector<std::string>& argv, std::string* firstLine = nullptr);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

 private:
  explicit BackgroundProgram(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// A message bus of the test's own in place of the system bus, open to every user. With udisks2, the
// bus starts udisks2's stand-in when asked to (as the system bus starts udisks2), and the stand-in is
// started at once unless `onRequest`. DBUS_SYSTEM_BUS_ADDRESS names the bus while this lives.
class PrivateSystemBus {
 public:
  enum class Udisks { None, Running, OnRequest };
  // Null, with the reason in `why`, when the bus or the stand-in does not come up.
  static std::unique_ptr<PrivateSystemBus> Start(Udisks udisks, std::string& why);
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  const std::string& Address() const { return address_; }
  // From now on the bus does not start udisks2's stand-in again once it ends: its name finds nobody.
  void ForgetUdisks();

 private:
  PrivateSystemBus() = default;
  std::string folder_;
  std::unique_ptr<BackgroundProgram> daemon_;
  std::string address_;
};

// Why udisks2's stand-in cannot run here, or empty when it can.
std::string UdisksStandInUnavailable();

}  // namespace cardwright::testing
