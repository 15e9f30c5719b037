// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/system_checks.h"

#include <gtest/gtest.h>

#include "cardwright/platform/fake/fake_access_service.h"
#include "cardwright/platform/fake/fake_system_version.h"
#include "cardwright/platform/fake/fake_user_rights.h"

namespace cardwright {
namespace {

using platform::ServiceStart;
using platform::VersionRecord;

constexpr uint32_t kWin32Windows = 1;  // the 9x family
constexpr uint8_t kDomainController = 2;
constexpr uint8_t kServer = 3;

// The Windows versions exist only as records here, so the version is a fake.
TEST(SupportedSystem, WorkstationsOfXpVistaAndSevenAndThisPlatform) {
  const std::pair<VersionRecord, bool> cases[] = {
      {{5, 1, platform::kPlatformWin32Nt, platform::kProductWorkstation}, true},   // XP
      {{5, 2, platform::kPlatformWin32Nt, platform::kProductWorkstation}, true},   // XP x64
      {{5, 2, platform::kPlatformWin32Nt, kServer}, false},                        // Server 2003
      {{5, 2, platform::kPlatformWin32Nt, kDomainController}, false},
      {{6, 0, platform::kPlatformWin32Nt, platform::kProductWorkstation}, true},   // Vista
      {{6, 1, platform::kPlatformWin32Nt, platform::kProductWorkstation}, true},   // 7
      {{6, 1, platform::kPlatformWin32Nt, kServer}, false},                        // Server 2008 R2
      {{6, 2, platform::kPlatformWin32Nt, platform::kProductWorkstation}, false},  // 8
      {{10, 0, platform::kPlatformWin32Nt, platform::kProductWorkstation}, false},
      {{5, 0, platform::kPlatformWin32Nt, platform::kProductWorkstation}, false},  // 2000
      {{4, 10, kWin32Windows, 0}, false},                                          // 98
      {{6, 1, platform::kPlatformLinux, platform::kProductWorkstation}, true},
  };
  for (const auto& [record, supported] : cases) {
    platform::FakeSystemVersion version;
    version.SetRecord(record);
    EXPECT_EQ(CheckSupportedSystem(version), supported)
        << record.major << "." << record.minor << " platform " << record.platformId << " product "
        << int{record.productType};
  }
  platform::FakeSystemVersion silent(6, 1);
  silent.SetAnswers(false);
  EXPECT_FALSE(CheckSupportedSystem(silent));
}

// Accounts in other groups do not exist on this machine; the real reader is tested on the platform.
TEST(AdminLevel, AdministratorsOverPowerUsersOverNothing) {
  struct Case {
    bool readable;
    bool administrators;
    bool powerUsers;
    int level;
  };
  const Case cases[] = {
      {true, true, true, 2}, {true, true, false, 2}, {true, false, true, 1},
      {true, false, false, 0}, {false, true, true, 0},
  };
  for (const Case& c : cases) {
    platform::FakeUserRights rights;
    rights.readable = c.readable;
    rights.groups = {c.administrators, c.powerUsers};
    EXPECT_EQ(QueryAdminLevel(rights), c.level);
  }
}

// The service's answers are scripted; the bus itself is met in the platform tests.
TEST(AccessService, StartedOrRunningCountsAndThePipeIsTheServicesBusName) {
  const std::pair<ServiceStart, bool> cases[] = {
      {ServiceStart::Started, true}, {ServiceStart::AlreadyRunning, true}, {ServiceStart::Failed, false}};
  for (const auto& [answer, started] : cases) {
    platform::FakeAccessService service;
    service.startAnswer = answer;
    EXPECT_EQ(StartAccessService(service), started);
    EXPECT_EQ(service.started, std::vector<std::string>{"org.freedesktop.UDisks2"});
  }
  platform::FakeAccessService service;
  service.pipeAnswers = false;
  EXPECT_FALSE(ProbeAccessPipe(service));
  service.pipeAnswers = true;
  EXPECT_TRUE(ProbeAccessPipe(service));
  EXPECT_EQ(service.probed, (std::vector<std::string>{"org.freedesktop.UDisks2", "org.freedesktop.UDisks2"}));
}

}  // namespace
}  // namespace cardwright
