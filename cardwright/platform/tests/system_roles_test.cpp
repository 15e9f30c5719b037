// SPDX-License-Identifier: GPL-3.0-or-later
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "cardwright/platform/linux_access_service.h"
#include "cardwright/platform/linux_instance_mutex.h"
#include "cardwright/platform/linux_ui_language.h"
#include "cardwright/platform/linux_user_rights.h"
#include "cardwright/platform/tests/support/private_bus.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright::platform {
namespace {

namespace fs = std::filesystem;

// Runs `body` in a child process and returns what it returned as the child's exit status.
template <typename Body>
int InChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LinuxUserRights, RootAdministersAndTheDiskGroupWritesDisks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take on another user's groups";
  const group* disk = ::getgrnam("disk");
  if (disk == nullptr) GTEST_SKIP() << "this system has no group disk";
  const gid_t diskId = disk->gr_gid;
  LinuxUserRights rights;
  UserGroups groups;
  ASSERT_TRUE(rights.ReadUserGroups(groups));
  EXPECT_TRUE(groups.administrators);

  // 1: administrator; 2: disk member; 4: read failed. The child becomes user "nobody".
  const auto asNobody = [&](bool inDisk) {
    return InChild([&] {
      const gid_t supplementary[] = {diskId};
      if (::setgroups(inDisk ? 1 : 0, supplementary) != 0 || ::setegid(65534) != 0 || ::seteuid(65534) != 0) return 8;
      UserGroups seen;
      if (!LinuxUserRights().ReadUserGroups(seen)) return 4;
      return (seen.administrators ? 1 : 0) | (seen.powerUsers ? 2 : 0);
    });
  };
  EXPECT_EQ(asNobody(true), 2);
  EXPECT_EQ(asNobody(false), 0);
}

// The access service on a private bus in place of the system bus, with udisks2's stand-in as the
// service the bus knows how to start, or with none.
TEST(LinuxAccessService, TheBusStartsTheServiceAndItsNameAnswers) {
  if (const std::string why = testing::UdisksStandInUnavailable(); !why.empty()) GTEST_SKIP() << why;
  using Udisks = testing::PrivateSystemBus::Udisks;
  std::string why;
  {
    const auto bus = testing::PrivateSystemBus::Start(Udisks::None, why);
    ASSERT_NE(bus, nullptr) << why;
    LinuxAccessService service;
    EXPECT_EQ(service.StartService("org.freedesktop.UDisks2"), ServiceStart::Failed);
    EXPECT_FALSE(service.ProbePipe("org.freedesktop.UDisks2"));
    EXPECT_EQ(service.StartService("not a bus name"), ServiceStart::Failed);
    EXPECT_FALSE(service.ProbePipe("not a bus name"));
  }
  const auto bus = testing::PrivateSystemBus::Start(Udisks::OnRequest, why);
  ASSERT_NE(bus, nullptr) << why;
  LinuxAccessService service;
  EXPECT_FALSE(service.ProbePipe("org.freedesktop.UDisks2"));
  EXPECT_EQ(service.StartService("org.freedesktop.UDisks2"), ServiceStart::Started);
  EXPECT_TRUE(service.ProbePipe("org.freedesktop.UDisks2"));
  EXPECT_EQ(service.StartService("org.freedesktop.UDisks2"), ServiceStart::AlreadyRunning);
}

TEST(LinuxAccessService, NoBusNoService) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  LinuxAccessService service;
  EXPECT_EQ(service.StartService("org.freedesktop.UDisks2"), ServiceStart::Failed);
  EXPECT_FALSE(service.ProbePipe("org.freedesktop.UDisks2"));
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(LinuxInstanceMutex, OneHolderAcrossProcessesUntilItEnds) {
  const std::string name = "cardwright-test-" + std::to_string(::getpid());
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    LinuxInstanceMutex mutex;
    const char created = mutex.Create(name) == MutexResult::Created ? 'c' : 'x';
    (void)!::write(fromChild[1], &created, 1);
    char go = 0;
    (void)!::read(toChild[0], &go, 1);
    ::_exit(0);  // ends without Release: the name must go with the process
  }
  char created = 0;
  ASSERT_EQ(::read(fromChild[0], &created, 1), 1);
  ASSERT_EQ(created, 'c');

  LinuxInstanceMutex second;
  EXPECT_EQ(second.Create(name), MutexResult::Held);
  const char go = 'g';
  ASSERT_EQ(::write(toChild[1], &go, 1), 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(second.Create(name), MutexResult::Created);

  LinuxInstanceMutex third;
  EXPECT_EQ(third.Create(name), MutexResult::Held);
  second.Release();
  EXPECT_EQ(third.Create(name), MutexResult::Created);
  for (const int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
}

// The mutex lives in each user's own run folder: another user holding the same name there does not
// keep this one from starting.
TEST(LinuxInstanceMutex, AnotherUserCannotTakeTheName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string name = "cardwright-test-" + std::to_string(::getpid());
  char folder[] = "/tmp/cardwright-other-user-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(folder, kNobody, kNobody), 0);
  int fromChild[2];
  int toChild[2];
  ASSERT_EQ(::pipe(fromChild), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("CARDWRIGHT_DOSDEVICES");
    ::setenv("XDG_RUNTIME_DIR", folder, 1);
    char held = 'x';
    if (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
      LinuxInstanceMutex mutex;
      if (mutex.Create(name) == MutexResult::Created) held = 'c';
      (void)!::write(fromChild[1], &held, 1);
      char go = 0;
      (void)!::read(toChild[0], &go, 1);
    } else {
      (void)!::write(fromChild[1], &held, 1);
    }
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(fromChild[0], &held, 1), 1);
  EXPECT_EQ(held, 'c');
  LinuxInstanceMutex mine;
  EXPECT_EQ(mine.Create(name), MutexResult::Created);
  const char go = 'g';
  ASSERT_EQ(::write(toChild[1], &go, 1), 1);
  ::waitpid(child, nullptr, 0);
  for (const int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
  std::filesystem::remove_all(folder);
}

TEST(UiLanguage, LocaleNamesGiveLanguageIds) {
  const std::pair<const char*, uint16_t> cases[] = {
      {"ja_JP.UTF-8", 0x0411}, {"ja", 0x0411},          {"zh_CN.GB18030", 0x0804}, {"zh_SG", 0x1004},
      {"zh_TW.UTF-8", 0x0404}, {"zh_HK.Big5", 0x0C04},  {"zh_MO", 0x1404},         {"zh", 0x0004},
      {"zh_XX", 0x0004},       {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},         {"en_IN", 0x0409},
      {"de_DE@euro", 0x0407},  {"C.UTF-8", 0x0409},     {"POSIX", 0x0409},         {"xx_YY", 0},
      {"", 0},
  };
  for (const auto& [locale, id] : cases) EXPECT_EQ(LanguageIdOfLocale(locale), id) << locale;
}

TEST(UiLanguage, UserAndSystemLanguagesFollowTheVariablesInOrder) {
  const testing::ScratchDir root;
  std::map<std::string, std::string> environment;
  LinuxUiLanguage language(
      [&](const std::string& name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
      },
      root.Path().string());

  EXPECT_EQ(language.UserDefaultUiLanguage(), 0);
  environment["LANG"] = "de_DE.UTF-8";
  EXPECT_EQ(language.UserDefaultUiLanguage(), 0x0407);
  environment["LC_MESSAGES"] = "zh_TW.UTF-8";
  EXPECT_EQ(language.UserDefaultUiLanguage(), 0x0404);
  environment["LC_ALL"] = "ja_JP.UTF-8";
  EXPECT_EQ(language.UserDefaultUiLanguage(), 0x0411);
  environment["LANGUAGE"] = "";
  EXPECT_EQ(language.UserDefaultUiLanguage(), 0x0411);
  environment["LANGUAGE"] = "zh_CN:en_US";
  EXPECT_EQ(language.UserDefaultUiLanguage(), 0x0804);

  EXPECT_EQ(language.SystemDefaultUiLanguage(), 0);
  fs::create_directories(root.Path() / "etc/default");
  std::ofstream(root.Path() / "etc/locale.conf") << "LANG=zh_HK.UTF-8\n";
  EXPECT_EQ(language.SystemDefaultUiLanguage(), 0x0C04);
  std::ofstream(root.Path() / "etc/default/locale") << "#  File generated by update-locale\nLANG=\"en_GB.UTF-8\"\n"
                                                     "LC_MESSAGES='zh_SG.UTF-8'\n";
  EXPECT_EQ(language.SystemDefaultUiLanguage(), 0x1004);
}

}  // namespace
}  // namespace cardwright::platform
