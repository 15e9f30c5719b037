#include "cardwright/platform/linux_volume_control.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/partitioned_disk.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright::platform {
namespace {

using cardwright::testing::LoopDevice;
using cardwright::testing::LoopDevicesUnavailable;
using cardwright::testing::PartitionedDisk;
using cardwright::testing::ScratchDir;
using cardwright::testing::TestDriveMap;

constexpr int kDriveE = 5;

// Another program's attempt to take the target exclusively, as the kernel or flock answers it.
bool OthersCanTake(const std::string& path, bool blockDevice) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (blockDevice ? O_EXCL : 0));
  if (fd < 0) return false;
  const bool taken = blockDevice || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return taken;
}

class VolumeControlTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  TestDriveMap map_{scratch_};
  LinuxVolumeControl volumes_;
};

TEST_F(VolumeControlTest, AnImageIsLockedWithFlockAndReleased) {
  const auto image = scratch_.MakeImage("card.img", 1 << 20);
  map_.Link('e', image);
  const int handle = volumes_.Open(kDriveE);
  ASSERT_GE(handle, 0);

  EXPECT_FALSE(volumes_.Unlock(handle));  // nothing to give up yet
  ASSERT_TRUE(volumes_.Lock(handle));
  EXPECT_TRUE(volumes_.Lock(handle));  // already held
  EXPECT_FALSE(OthersCanTake(image, false));
  EXPECT_TRUE(volumes_.Dismount(handle));  // nothing is mounted from an image
  EXPECT_TRUE(volumes_.Unlock(handle));
  EXPECT_TRUE(OthersCanTake(image, false));

  ASSERT_TRUE(volumes_.Lock(handle));
  volumes_.Close(handle);
  EXPECT_TRUE(OthersCanTake(image, false));
}

TEST_F(VolumeControlTest, OpenFailsWithoutATargetThatIsACard) {
  EXPECT_EQ(volumes_.Open(kDriveE), -1);  // no link
  map_.Link('e', scratch_.Path() / "gone.img");
  EXPECT_EQ(volumes_.Open(kDriveE), -1);  // dangling link
  map_.Link('e', scratch_.Path());
  EXPECT_EQ(volumes_.Open(kDriveE), -1);  // a directory
  EXPECT_EQ(volumes_.Open(0), -1);
  EXPECT_EQ(volumes_.Open(27), -1);
  EXPECT_FALSE(volumes_.Lock(12345));  // no such handle
}

TEST_F(VolumeControlTest, ABlockDeviceIsHeldExclusivelyUntilUnlocked) {
  if (const auto why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  auto loop = LoopDevice::Attach(scratch_.MakeImage("card.img", 8 << 20), {});
  ASSERT_TRUE(loop);
  map_.Link('e', loop->Path());
  const int handle = volumes_.Open(kDriveE);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(OthersCanTake(loop->Path(), true));  // an open without the lock leaves the disk free

  ASSERT_TRUE(volumes_.Lock(handle));
  const int second = ::open(loop->Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(errno, EBUSY);
  const int shared = ::open(loop->Path().c_str(), O_RDWR | O_CLOEXEC);  // how the host library opens it
  EXPECT_GE(shared, 0);
  ::close(shared);

  EXPECT_TRUE(volumes_.Unlock(handle));
  EXPECT_FALSE(volumes_.Unlock(handle));
  EXPECT_TRUE(OthersCanTake(loop->Path(), true));
  volumes_.Close(handle);
}

TEST_F(VolumeControlTest, DismountUnmountsAFileSystemOnAPartitionSoTheLockSucceeds) {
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
  EXPECT_TRUE(volumes_.Dismount(handle));
  EXPECT_FALSE(disk->Mounted());
  EXPECT_TRUE(volumes_.Lock(handle));
  EXPECT_TRUE(volumes_.Dismount(handle));  // nothing left to unmount
  volumes_.Close(handle);
}

// The kernel drops a partition that the table no longer holds once it is asked to read the table again.
TEST_F(VolumeControlTest, RereadMakesTheKernelFollowTheTableOnTheDisk) {
  if (const auto why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  auto disk = PartitionedDisk::Create(scratch_, why);
  ASSERT_TRUE(disk) << why;
  ASSERT_TRUE(std::filesystem::exists(disk->Partition()));
  map_.Link('e', disk->Loop().Path());
  const int handle = volumes_.Open(kDriveE);
  ASSERT_GE(handle, 0);

  const int writer = ::open(disk->Loop().Path().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::vector<uint8_t> empty(512, 0);
  ASSERT_EQ(::pwrite(writer, empty.data(), empty.size(), 0), 512);
  ::fsync(writer);
  ::close(writer);

  volumes_.Reread(handle);
  EXPECT_FALSE(std::filesystem::exists(disk->Partition()));
  volumes_.Close(handle);
}

}  // namespace
}  // namespace cardwright::platform
