// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/library_selector.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "cardwright/device/card_context.h"
#include "cardwright/device/host_status.h"
#include "cardwright/device/tests/host_test_support.h"
#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright {
namespace {

using platform::LinuxLibraryLoader;
using testing::FaultPlan;
using testing::kDriveE;
using testing::LibraryFolder;
using testing::ScratchDir;
using testing::ShippingLibrary;
using testing::TestLibrary;
using testing::TestLibraryFolder;

// Whether the process still has the library at that path loaded.
bool StillLoaded(const std::filesystem::path& path) {
  void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (module != nullptr) ::dlclose(module);
  return module != nullptr;
}

// The file an entry was found in.
std::string FileOf(void* entry) {
  Dl_info info{};
  return ::dladdr(entry, &info) != 0 ? std::filesystem::path(info.dli_fname).filename().string() : "";
}

class LibrarySelectorTest : public ::testing::Test {
 protected:
  // A library folder of this test's own, put together from built libraries.
  std::filesystem::path Folder(const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
    return LibraryFolder(scratch_, "lib" + std::to_string(folders_++), files);
  }

  ScratchDir scratch_;
  int folders_ = 0;
};

TEST_F(LibrarySelectorTest, LoadsPrimaryFromTheProgramsLibraryFolder) {
  LinuxLibraryLoader loader;
  LibrarySelector selector(loader, false);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  EXPECT_EQ(selector.Variant(), LibraryVariant::Primary);
  const HostEntries& entries = selector.Entries();
  EXPECT_EQ(FileOf(reinterpret_cast<void*>(entries.init)), "libvantor.so");
  EXPECT_NE(entries.drvUnlock, nullptr);
  EXPECT_EQ(entries.erase, nullptr);  // only the Alternate file has one
  EXPECT_EQ(entries.getMid, nullptr);

  EXPECT_EQ(selector.UnloadVariant(), 1);
  EXPECT_EQ(selector.Variant(), LibraryVariant::None);
  EXPECT_EQ(selector.Entries().init, nullptr);
  EXPECT_FALSE(StillLoaded(ShippingLibrary("libvantor.so")));
}

TEST_F(LibrarySelectorTest, RetryModeLoadsTheRetryFileAndNeverFallsBack) {
  const auto onlyPlain = Folder({{"libvantor.so", ShippingLibrary("libvantor.so")}});
  LinuxLibraryLoader plainLoader(onlyPlain);
  LibrarySelector retryWithoutFile(plainLoader, true);
  EXPECT_EQ(retryWithoutFile.LoadPrimaryVariant(), 0);
  EXPECT_EQ(retryWithoutFile.Variant(), LibraryVariant::None);

  const auto both = Folder({{"libvantor.so", ShippingLibrary("libvantor.so")},
                            {"libvantorretry.so", ShippingLibrary("libvantorretry.so")}});
  LinuxLibraryLoader bothLoader(both);
  LibrarySelector retry(bothLoader, true);
  ASSERT_EQ(retry.LoadPrimaryVariant(), 2);
  EXPECT_EQ(FileOf(reinterpret_cast<void*>(retry.Entries().write)), "libvantorretry.so");
}

TEST_F(LibrarySelectorTest, APrimaryFileWithoutDrvUnlockIsRefusedWithTheErrorLine) {
  const auto folder = Folder({{"libvantor.so", TestLibrary("no-drvunlock", "libvantor.so")}});
  LinuxLibraryLoader loader(folder);
  LibrarySelector selector(loader, false);
  ::testing::internal::CaptureStdout();
  const int result = selector.LoadPrimaryVariant();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " GetProcAddress Error \n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(selector.Variant(), LibraryVariant::None);
  EXPECT_FALSE(StillLoaded(folder / "libvantor.so"));
}

TEST_F(LibrarySelectorTest, ARefusedSystemInitLeavesNothingLoadedAndSaysNothing) {
  FaultPlan plan("sysinit=0x616");
  const auto folder = TestLibraryFolder("faultplan");
  LinuxLibraryLoader loader(folder);
  LibrarySelector selector(loader, false);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(selector.LoadPrimaryVariant(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(selector.Variant(), LibraryVariant::None);
  EXPECT_FALSE(StillLoaded(folder / "libvantor.so"));
}

TEST_F(LibrarySelectorTest, AnUnreadableFaultPlanRefusesToStart) {
  FaultPlan plan("write-refused=12");
  LinuxLibraryLoader loader(TestLibraryFolder("faultplan"));
  LibrarySelector selector(loader, false);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(selector.LoadPrimaryVariant(), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("write-refused=12"), std::string::npos);
}

TEST_F(LibrarySelectorTest, SwitchVariantGoesBothWaysAndLetsTheOtherFileGo) {
  LinuxLibraryLoader loader;
  LibrarySelector selector(loader, false);
  EXPECT_EQ(selector.SwitchVariant(), 2);  // from None it loads Primary
  ASSERT_EQ(selector.SwitchVariant(), 1);
  EXPECT_EQ(selector.Variant(), LibraryVariant::Alternate);
  EXPECT_EQ(FileOf(reinterpret_cast<void*>(selector.Entries().init)), "liblumecore.so");
  EXPECT_NE(selector.Entries().erase, nullptr);
  EXPECT_NE(selector.Entries().getMid, nullptr);
  EXPECT_FALSE(StillLoaded(ShippingLibrary("libvantor.so")));

  ASSERT_EQ(selector.SwitchVariant(), 1);
  EXPECT_EQ(selector.Variant(), LibraryVariant::Primary);
  EXPECT_EQ(selector.Entries().erase, nullptr);
  EXPECT_EQ(selector.Entries().getMid, nullptr);
  EXPECT_FALSE(StillLoaded(ShippingLibrary("liblumecore.so")));
}

TEST_F(LibrarySelectorTest, ASwitchToAFileThatDoesNotLoadLeavesNone) {
  const auto folder = Folder({{"libvantor.so", ShippingLibrary("libvantor.so")},
                              {"liblumecore.so", ShippingLibrary("liblumecore.so")}});
  LinuxLibraryLoader loader(folder);
  LibrarySelector selector(loader, false);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  ASSERT_EQ(selector.SwitchVariant(), 1);

  std::filesystem::remove(folder / "libvantor.so");
  EXPECT_EQ(selector.SwitchVariant(), 0);
  EXPECT_EQ(selector.Variant(), LibraryVariant::None);

  std::filesystem::create_symlink(ShippingLibrary("libvantor.so"), folder / "libvantor.so");
  ASSERT_EQ(selector.SwitchVariant(), 2);
  std::filesystem::remove(folder / "liblumecore.so");
  EXPECT_EQ(selector.SwitchVariant(), 0);
  EXPECT_EQ(selector.Variant(), LibraryVariant::None);
}

TEST_F(LibrarySelectorTest, ALumecoreWithoutEraseLoadsWithAnEmptyEraseEntry) {
  const auto folder = Folder({{"libvantor.so", ShippingLibrary("libvantor.so")},
                              {"liblumecore.so", TestLibrary("no-erase", "liblumecore.so")}});
  LinuxLibraryLoader loader(folder);
  LibrarySelector selector(loader, false);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  ASSERT_EQ(selector.SwitchVariant(), 1);
  EXPECT_EQ(selector.Variant(), LibraryVariant::Alternate);
  EXPECT_EQ(selector.Entries().erase, nullptr);
  EXPECT_NE(selector.Entries().getMid, nullptr);
}

// A second reference to each file keeps it loaded after the selector lets it go, so its state shows
// whether the selector stopped it: only the Alternate file is stopped with its system fini.
TEST_F(LibrarySelectorTest, UnloadingStopsOnlyTheAlternateFile) {
  LinuxLibraryLoader loader;
  LibrarySelector selector(loader, false);
  void* primary = ::dlopen(ShippingLibrary("libvantor.so").c_str(), RTLD_NOW);
  void* alternate = ::dlopen(ShippingLibrary("liblumecore.so").c_str(), RTLD_NOW);
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(alternate, nullptr);
  auto primaryInit = reinterpret_cast<DDInitFn>(::dlsym(primary, "SD_W2k_DDInit"));
  auto alternateInit = reinterpret_cast<DDInitFn>(::dlsym(alternate, "DDInit"));
  uint32_t handle = 0;

  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  selector.UnloadVariant();
  EXPECT_NE(primaryInit(&handle, kDriveE), kHostNotReady);  // still started

  ASSERT_EQ(selector.SwitchVariant(), 2);
  ASSERT_EQ(selector.SwitchVariant(), 1);
  EXPECT_NE(alternateInit(&handle, kDriveE), kHostNotReady);
  selector.UnloadVariant();
  EXPECT_EQ(alternateInit(&handle, kDriveE), kHostNotReady);  // stopped before it was let go

  ::dlclose(primary);
  ::dlclose(alternate);
}

class OpenCardContextTest : public LibrarySelectorTest {
 protected:
  void SetUp() override { map_.Link('e', scratch_.MakeImage("card.img", 1 << 20)); }
  testing::TestDriveMap map_{scratch_};
};

TEST_F(OpenCardContextTest, AFailingInitSwitchesOnceAndOpensWithoutModeBits) {
  FaultPlan plan("init=0x613");  // the Primary file below refuses every DDInit
  LinuxLibraryLoader loader(Folder({{"libvantor.so", TestLibrary("faultplan", "libvantor.so")},
                                    {"liblumecore.so", ShippingLibrary("liblumecore.so")}}));
  LibrarySelector selector(loader, false);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  CardContext context(selector);
  ASSERT_TRUE(context.OpenCardContext(kDriveE, kModeFormat));
  EXPECT_EQ(selector.Variant(), LibraryVariant::Alternate);
  EXPECT_TRUE(context.IsOpen());
  EXPECT_EQ(context.DriveNumber(), kDriveE);
  CardIdentity identity;
  EXPECT_EQ(context.IdentifyCard(identity), 0);
  EXPECT_EQ(context.CloseCardContext(), 0);
}

TEST_F(OpenCardContextTest, ASecondFailureLeavesTheVariantSwitched) {
  FaultPlan plan("init=0x613");
  LinuxLibraryLoader loader(TestLibraryFolder("faultplan"));
  LibrarySelector selector(loader, false);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  CardContext context(selector);
  EXPECT_FALSE(context.OpenCardContext(kDriveE, kModeCapacityQuery));
  EXPECT_EQ(selector.Variant(), LibraryVariant::Alternate);
  EXPECT_FALSE(context.IsOpen());
}

TEST_F(OpenCardContextTest, AFailedSwitchFailsTheOpenWithNothingLoaded) {
  FaultPlan plan("init=0x613");
  LinuxLibraryLoader loader(Folder({{"libvantor.so", TestLibrary("faultplan", "libvantor.so")}}));
  LibrarySelector selector(loader, false);
  ASSERT_EQ(selector.LoadPrimaryVariant(), 2);
  CardContext context(selector);
  EXPECT_FALSE(context.OpenCardContext(kDriveE, kModeFormat));
  EXPECT_EQ(selector.Variant(), LibraryVariant::None);
  EXPECT_EQ(context.CloseCardContext(), kHostNotReady);  // nothing is called without a library
}

TEST_F(OpenCardContextTest, WithNothingLoadedTheSwitchLoadsPrimaryFirst) {
  LinuxLibraryLoader loader;
  LibrarySelector selector(loader, false);
  CardContext context(selector);
  ASSERT_TRUE(context.OpenCardContext(kDriveE, kModeFormat));
  EXPECT_EQ(selector.Variant(), LibraryVariant::Primary);
  EXPECT_EQ(context.CloseCardContext(), 0);
}

}  // namespace
}  // namespace cardwright
