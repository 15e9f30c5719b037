// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_volume_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>

#include "cardwright/platform/direct_device_broker.h"
#include "cardwright/platform/linux_library_loader.h"

#include "cardwright/platform/tests/support/exclusive_take.h"
#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/partitioned_disk.h"
#include "cardwright/platform/tests/support/scratch.h"
#include "sdhost/sd_host_api.h"

namespace cardwright::platform {
namespace {

using cardwright::testing::LoopDevice;
using cardwright::testing::OthersCanTake;
using cardwright::testing::LoopDevicesUnavailable;
using cardwright::testing::PartitionedDisk;
using cardwright::testing::ScratchDir;
using cardwright::testing::TestDriveMap;

constexpr int kDriveE = 5;

// Whether the shipping host library opens drive n as it stands in the map now.
bool HostLibraryOpens(int driveNumber) {
  LinuxLibraryLoader loader;
  void* library = loader.Load("libvantor.so");
  if (library == nullptr) return false;
  const auto sysInit = reinterpret_cast<DDSysInitFn>(loader.Symbol(library, "SD_W2k_DDSysInit"));
  const auto sysFini = reinterpret_cast<DDSysFiniFn>(loader.Symbol(library, "SD_W2k_DDSysFini"));
  const auto init = reinterpret_cast<DDInitFn>(loader.Symbol(library, "SD_W2k_DDInit"));
  const auto fini = reinterpret_cast<DDFiniFn>(loader.Symbol(library, "SD_W2k_DDFini"));
  uint32_t handle = 0;
  const bool opens = sysInit() == 0 && init(&handle, static_cast<uint32_t>(driveNumber)) == 0;
  if (opens) fini(handle);
  sysFini();
  loader.Free(library);
  return opens;
}

class VolumeControlTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  TestDriveMap map_{scratch_};
  DirectDeviceBroker direct_;
  HoldingBroker broker_{direct_};
  LinuxVolumeControl volumes_{broker_};
};

TEST_F(VolumeControlTest, AnImageIsLockedWithFlockAndReleased) {
  const auto image = scratch_.MakeImage("card.img", 1 << 20);
  map_.Link('e', image);
  const int handle = volumes_.Open(kDriveE);
  ASSERT_GE(handle, 0);

  EXPECT_FALSE(volumes_.Unlock(handle));  // nothing to give up yet
  ASSERT_TRUE(volumes_.Lock(handle));
  EXPECT_TRUE(volumes_.Lock(handle));  // already held
  EXPECT_FALSE(OthersCanTake(image));
  std::vector<std::string> left{"stale"};
  EXPECT_TRUE(volumes_.Dismount(handle, left));  // nothing is mounted from an image
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(volumes_.Unlock(handle));
  EXPECT_TRUE(OthersCanTake(image));

  ASSERT_TRUE(volumes_.Lock(handle));
  volumes_.Close(handle);
  EXPECT_TRUE(OthersCanTake(image));
}

TEST_F(VolumeControlTest, OpenFailsWithoutATargetThatIsACard) {
  EXPECT_EQ(volumes_.Open(kDriveE), -1);  // no link
  map_.Link('e', scratch_.Path() / "gone.img");
  EXPECT_EQ(volumes_.Open(kDriveE), -1);  // dangling link
  map_.Link('e', scratch_.Path());
  EXPECT_EQ(volumes_.Open(kDriveE), -1);  // a directory
  ASSERT_EQ(::mkfifo((scratch_.Path() / "pipe").c_str(), 0600), 0);
  map_.Link('e', scratch_.Path() / "pipe");
  EXPECT_EQ(volumes_.Open(kDriveE), -1);
  EXPECT_EQ(volumes_.Open(0), -1);
  EXPECT_EQ(volumes_.Open(27), -1);
  EXPECT_FALSE(volumes_.Lock(12345));  // no such handle
}

// The volume that gets locked, unmounted and re-read must be the card the host library writes: the
// volume control takes the drive's link only where the library does, and follows no other link.
TEST_F(VolumeControlTest, OpensADriveExactlyWhereTheHostLibraryDoes) {
  namespace fs = std::filesystem;
  const fs::path image = scratch_.MakeImage("card.img", 1 << 20);
  fs::create_directory_symlink(scratch_.Path(), scratch_.Path() / "via");
  fs::create_symlink(image, scratch_.Path() / "alias.img");
  fs::copy_file(image, map_.Directory() / "card.img");
  const fs::path mapLink = scratch_.Path() / "maplink";
  fs::create_directory_symlink(map_.Directory(), mapLink);
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    fs::path target;
    mode_t mapMode;
    bool mapOwnedByAnother;
    bool mapNamedThroughALink;
    bool opens;
  };
  const Case cases[] = {
      {"an absolute target free of links", image, 0700, false, false, true},
      {"a relative target", "card.img", 0700, false, false, false},
      {"a target through a linked folder", scratch_.Path() / "via" / "card.img", 0700, false, false, false},
      {"a target that is a link", scratch_.Path() / "alias.img", 0700, false, false, false},
      {"a map others may write in", image, 0770, false, false, false},
      {"a map the world may write in", image, 0757, false, false, false},
      {"a map of another user", image, 0700, true, false, false},
      {"a map named through a link", image, 0700, false, true, false},
  };
  for (const auto& c : cases) {
    if (c.mapOwnedByAnother && !root) {
      std::cout << "skipped \"" << c.what << "\": giving the map to another user needs root\n";
      continue;
    }
    map_.Link('e', c.target);
    fs::permissions(map_.Directory(), static_cast<fs::perms>(c.mapMode));
    ASSERT_EQ(::chown(map_.Directory().c_str(), c.mapOwnedByAnother ? 65534 : ::geteuid(), static_cast<gid_t>(-1)),
              0);
    if (c.mapNamedThroughALink) ::setenv("CARDWRIGHT_DOSDEVICES", mapLink.c_str(), 1);

    EXPECT_EQ(HostLibraryOpens(kDriveE), c.opens) << c.what;
    const int handle = volumes_.Open(kDriveE);
    EXPECT_EQ(handle >= 0, c.opens) << c.what;
    if (handle >= 0) volumes_.Close(handle);

    ::setenv("CARDWRIGHT_DOSDEVICES", map_.Directory().c_str(), 1);
  }
}

TEST_F(VolumeControlTest, ABlockDeviceIsHeldExclusivelyUntilUnlocked) {
  if (const auto why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  auto loop = LoopDevice::Attach(scratch_.MakeImage("card.img", 8 << 20), {});
  ASSERT_TRUE(loop);
  map_.Link('e', loop->Path());
  const int handle = volumes_.Open(kDriveE);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(OthersCanTake(loop->Path()));  // an open without the lock leaves the disk free

  ASSERT_TRUE(volumes_.Lock(handle));
  const int second = ::open(loop->Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(errno, EBUSY);
  const int shared = ::open(loop->Path().c_str(), O_RDWR | O_CLOEXEC);  // how the host library opens it
  EXPECT_GE(shared, 0);
  ::close(shared);

  EXPECT_TRUE(volumes_.Unlock(handle));
  EXPECT_FALSE(volumes_.Unlock(handle));
  EXPECT_TRUE(OthersCanTake(loop->Path()));
  volumes_.Close(handle);
}

// A busy file system stays mounted and is named; once it is idle, the dismount takes it off and the
// disk can be locked.
TEST_F(VolumeControlTest, DismountUnmountsAFileSystemOnAPartitionUnlessItIsBusy) {
  if (const auto why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  auto disk = PartitionedDisk::Create(scratch_, why);
  ASSERT_TRUE(disk) << why;
  std::string fileSystem;
  ASSERT_TRUE(disk->FormatAndMount(fileSystem));
  std::cout << "mounted " << fileSystem << " from " << disk->Partition() << "\n";
  map_.Link('e', disk->Loop().Path());

  const int handle = volumes_.Open(kDriveE);
  ASSERT_GE(handle, 0);
  EXPECT_FALSE(volumes_.Lock(handle));  // the mounted partition holds the disk
  std::vector<std::string> left;
  const int inside = ::open(disk->MountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(inside, 0);
  EXPECT_FALSE(volumes_.Dismount(handle, left));
  ::close(inside);
  EXPECT_EQ(left, std::vector<std::string>{disk->MountPoint().string()});
  EXPECT_TRUE(disk->Mounted());
  EXPECT_FALSE(volumes_.Lock(handle));

  EXPECT_TRUE(volumes_.Dismount(handle, left));
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(disk->Mounted());
  EXPECT_TRUE(volumes_.Lock(handle));
  EXPECT_TRUE(volumes_.Dismount(handle, left));  // nothing left to unmount
  volumes_.Close(handle);
}

}  // namespace
}  // namespace cardwright::platform
