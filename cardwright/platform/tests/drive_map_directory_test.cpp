#include "cardwright/platform/drive_map_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include "cardwright/platform/linux_system_version.h"

namespace cardwright::platform {
namespace {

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
      {nullptr, "", "/tmp/cardwright-" + std::to_string(::geteuid()) + "/dosdevices"},
      {nullptr, nullptr, "/tmp/cardwright-" + std::to_string(::geteuid()) + "/dosdevices"},
  };
  for (const auto& c : cases) {
    c.dosDevices ? ::setenv("CARDWRIGHT_DOSDEVICES", c.dosDevices, 1) : ::unsetenv("CARDWRIGHT_DOSDEVICES");
    c.runtime ? ::setenv("XDG_RUNTIME_DIR", c.runtime, 1) : ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DriveMapDirectory(), c.directory);
  }
  ::unsetenv("CARDWRIGHT_DOSDEVICES");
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
