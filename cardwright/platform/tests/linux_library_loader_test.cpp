// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_library_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright::platform {
namespace {

using cardwright::testing::ShippingLibrary;

TEST(LinuxLibraryLoader, LoadsFromTheConfiguredFolderAndFindsEntries) {
  LinuxLibraryLoader loader;
  EXPECT_EQ(std::filesystem::path(loader.LibraryFolder()), cardwright::testing::ShippingLibraryFolder());
  void* module = loader.Load("libvantor.so");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(loader.Symbol(module, "SD_W2k_DDInit"), nullptr);
  EXPECT_EQ(loader.Symbol(module, "DDErase"), nullptr);
  loader.Free(module);
  EXPECT_EQ(loader.Load("libmissing.so"), nullptr);
}

TEST(LinuxLibraryLoader, WithoutTheVariableUsesTheFolderBesideTheProgram) {
  const std::string configured = std::getenv("CARDWRIGHT_LIBDIR");
  ::unsetenv("CARDWRIGHT_LIBDIR");
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(LinuxLibraryLoader().LibraryFolder(),
            (program.parent_path().parent_path() / "lib" / "cardwright").string());
  ::setenv("CARDWRIGHT_LIBDIR", configured.c_str(), 1);
}

// A name must not reach outside the folder, whether or not a library lies there.
TEST(LinuxLibraryLoader, RefusesNamesThatNameAFolder) {
  LinuxLibraryLoader loader;
  const std::string folderName = std::filesystem::path(loader.LibraryFolder()).filename().string();
  for (const std::string& name : {"../" + folderName + "/libvantor.so", ShippingLibrary("libvantor.so").string(),
                                 std::string("./libvantor.so"), std::string()}) {
    EXPECT_EQ(loader.Load(name), nullptr) << name;
  }
  EXPECT_EQ(LinuxLibraryLoader("").Load("libvantor.so"), nullptr);
}

}  // namespace
}  // namespace cardwright::platform
