// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/system_kind.h"

#include <gtest/gtest.h>

#include "cardwright/platform/fake/fake_system_version.h"
#include "cardwright/platform/linux_system_version.h"

namespace cardwright {
namespace {

using platform::FakeSystemVersion;

// The Windows versions cannot be met on this build's system; the fake stands in for them.
TEST(ClassifySystem, SortsTheVersionsIntoTheTwoFamilies) {
  struct Case {
    uint32_t major;
    uint32_t minor;
    uint32_t platformId;
    SystemKind kind;
  };
  const Case cases[] = {
      {5, 1, platform::kPlatformWin32Nt, SystemKind::XpClass},
      {5, 2, platform::kPlatformWin32Nt, SystemKind::XpClass},
      {6, 0, platform::kPlatformWin32Nt, SystemKind::VistaClass},
      {6, 1, platform::kPlatformWin32Nt, SystemKind::VistaClass},
      {6, 18, platform::kPlatformLinux, SystemKind::XpClass},  // a Linux 6.x kernel still acts on volumes
  };
  for (const auto& c : cases) {
    FakeSystemVersion version(c.major, c.minor, c.platformId);
    EXPECT_EQ(SystemClassifier(version).ClassifySystem(), c.kind) << c.major << "." << c.minor;
  }
}

TEST(ClassifySystem, KeepsTheFirstAnswerAndActsAsXpWhileThereIsNone) {
  FakeSystemVersion version(6, 1);
  version.SetAnswers(false);
  SystemClassifier classifier(version);
  EXPECT_EQ(classifier.ClassifySystem(), SystemKind::XpClass);
  EXPECT_EQ(classifier.ClassifySystem(), SystemKind::XpClass);
  EXPECT_EQ(version.Queries(), 2);

  version.SetAnswers(true);
  EXPECT_EQ(classifier.ClassifySystem(), SystemKind::VistaClass);
  version.SetRecord({5, 1, platform::kPlatformWin32Nt, platform::kProductWorkstation});
  EXPECT_EQ(classifier.ClassifySystem(), SystemKind::VistaClass);
  EXPECT_EQ(version.Queries(), 3);
}

TEST(ClassifySystem, ThisSystemActsOnVolumes) {
  platform::LinuxSystemVersion version;
  EXPECT_EQ(SystemClassifier(version).ClassifySystem(), SystemKind::XpClass);
}

}  // namespace
}  // namespace cardwright
