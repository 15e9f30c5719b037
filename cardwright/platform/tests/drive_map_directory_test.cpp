// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/drive_map_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>

#include "sdhost/drive_map_access.h"

#include "cardwright/platform/linux_system_version.h"

namespace cardwright::platform {
namespace {

// Without either variable: root's map is in a folder only root can make, another user's in its
// runtime folder where the login made one, else in /tmp.
std::string FallbackFor(uid_t user) {
  if (user == 0) return "/run/cardwright/dosdevices";
  const std::string runtime = "/run/user/" + std::to_string(user);
  return ::access(runtime.c_str(), F_OK) == 0 ? runtime + "/cardwright/dosdevices"
                                              : "/tmp/cardwright-" + std::to_string(user) + "/dosdevices";
}

TEST(DriveMapDirectory, ComesFromTheFirstVariableThatIsSetElseIsTheUsersOwn) {
  struct Case {
    const char* dosDevices;
    const char* runtime;
    std::string directory;
  };
  const Case cases[] = {
      {"/tmp/map", "/run/user/1000", "/tmp/map"},
      {"", "/run/user/1000", "/run/user/1000/cardwright/dosdevices"},
      {nullptr, "/run/user/1000", "/run/user/1000/cardwright/dosdevices"},
      {nullptr, "", FallbackFor(::geteuid())},
      {nullptr, nullptr, FallbackFor(::geteuid())},
  };
  for (const auto& c : cases) {
    c.dosDevices ? ::setenv("CARDWRIGHT_DOSDEVICES", c.dosDevices, 1) : ::unsetenv("CARDWRIGHT_DOSDEVICES");
    c.runtime ? ::setenv("XDG_RUNTIME_DIR", c.runtime, 1) : ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DriveMapDirectory(), c.directory);
  }
  ::unsetenv("CARDWRIGHT_DOSDEVICES");
}

// Root's map is not in /tmp, where another user could make its folder first; it is made and passes
// the ownership checks where it is. A user without a login (nobody) keeps the /tmp fallback.
TEST(DriveMapDirectory, RootsOwnIsOutOfOtherUsersReach) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kNobody = 65534;
  ::unsetenv("CARDWRIGHT_DOSDEVICES");
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string own = DriveMapDirectory();
  EXPECT_EQ(own, "/run/cardwright/dosdevices");
  char path[PATH_MAX];
  ASSERT_EQ(DriveMapPath(path, sizeof path), 1);
  const int directory = DriveMapOpenDirectory(path, 1);
  EXPECT_GE(directory, 0) << std::strerror(errno);
  if (directory >= 0) ::close(directory);

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    const std::string seen = ::setresuid(kNobody, kNobody, kNobody) == 0 ? DriveMapDirectory() : "";
    const ssize_t written = ::write(pipeEnds[1], seen.data(), seen.size());
    ::_exit(written == static_cast<ssize_t>(seen.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  char seen[PATH_MAX] = {};
  const ssize_t got = ::read(pipeEnds[0], seen, sizeof seen - 1);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(seen), FallbackFor(kNobody));
}

TEST(LinuxSystemVersion, IsTheRunningKernelOnThisBuildsPlatform) {
  std::string release;
  std::ifstream("/proc/sys/kernel/osrelease") >> release;
  VersionRecord record;
  ASSERT_TRUE(LinuxSystemVersion().QueryVersion(record));
  EXPECT_EQ(std::to_string(record.major) + "." + std::to_string(record.minor),
            release.substr(0, release.find('.', release.find('.') + 1)));
  EXPECT_EQ(record.platformId, kPlatformLinux);
  EXPECT_EQ(record.productType, kProductWorkstation);
}

}  // namespace
}  // namespace cardwright::platform
