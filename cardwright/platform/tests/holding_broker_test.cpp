// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/holding_broker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "cardwright/platform/direct_device_broker.h"
#include "cardwright/platform/tests/support/command.h"
#include "cardwright/platform/tests/support/exclusive_take.h"
#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/partitioned_disk.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright::platform {
namespace {

using cardwright::testing::LoopDevice;
using cardwright::testing::OthersCanTake;
using cardwright::testing::LoopDevicesUnavailable;
using cardwright::testing::PartitionedDisk;
using cardwright::testing::ScratchDir;
using cardwright::testing::TestDriveMap;

constexpr int kDriveE = 5;

// A back end that counts the unmounts asked of it.
class CountingBroker final : public DeviceBroker {
 public:
  explicit CountingBroker(DeviceBroker& inner) : inner_(inner) {}
  int OpenDrive(int driveNumber, int flags, UniqueFd& fd) override { return inner_.OpenDrive(driveNumber, flags, fd); }
  std::vector<std::string> Unmount(int driveNumber) override {
    ++unmounts;
    return inner_.Unmount(driveNumber);
  }
  std::vector<std::string> BusyMounts(int driveNumber) override { return inner_.BusyMounts(driveNumber); }
  bool Reread(int driveNumber) override { return inner_.Reread(driveNumber); }
  Refusal TakeRefusal() override { return inner_.TakeRefusal(); }
  void AllowQuestions(bool allowed) override { inner_.AllowQuestions(allowed); }

  int unmounts = 0;

 private:
  DeviceBroker& inner_;
};

class HoldingBrokerTest : public ::testing::Test {
 protected:
  ScratchDir scratch_;
  TestDriveMap map_{scratch_};
  DirectDeviceBroker direct_;
  HoldingBroker broker_{direct_};
};

// While a card is held, every open of its drive is the run's own descriptor, whatever it asks for, so
// nothing reaches the card by its name; once it is let go, opens are the system's own again.
TEST_F(HoldingBrokerTest, EveryOpenOfAHeldDriveIsTheRunsOwnDescriptor) {
  const auto image = scratch_.MakeImage("card.img", 1 << 20);
  map_.Link('e', image);
  HoldRefusal refusal;
  ASSERT_EQ(broker_.HoldDrive(kDriveE, refusal), 0);
  EXPECT_TRUE(broker_.Holds(kDriveE));
  EXPECT_FALSE(OthersCanTake(image));

  UniqueFd first;
  UniqueFd second;
  ASSERT_EQ(broker_.OpenDrive(kDriveE, O_RDONLY, first), 0);
  ASSERT_EQ(broker_.OpenDrive(kDriveE, O_RDWR | O_EXCL, second), 0);
  // Duplicates share one open file: an offset moved through one is the other's too.
  ASSERT_EQ(::lseek(first.Get(), 4096, SEEK_SET), 4096);
  EXPECT_EQ(::lseek(second.Get(), 0, SEEK_CUR), 4096);
  // The path now names another file: the run still writes the card it took.
  std::filesystem::rename(image, scratch_.Path() / "moved.img");
  scratch_.MakeImage("card.img", 1 << 20);
  UniqueFd third;
  ASSERT_EQ(broker_.OpenDrive(kDriveE, O_RDWR, third), 0);
  struct stat held {};
  struct stat moved {};
  ASSERT_EQ(::fstat(third.Get(), &held), 0);
  ASSERT_EQ(::stat((scratch_.Path() / "moved.img").c_str(), &moved), 0);
  EXPECT_EQ(held.st_ino, moved.st_ino);

  first.Reset();
  second.Reset();
  third.Reset();
  const ReleaseReport released = broker_.ReleaseDrive(kDriveE, ReleaseSteps::FlushAndReread);
  EXPECT_EQ(released.flushError, 0);
  EXPECT_TRUE(released.reread);  // an image has no table for the system to read
  EXPECT_FALSE(broker_.Holds(kDriveE));
  EXPECT_TRUE(OthersCanTake((scratch_.Path() / "moved.img").string()));
}

// A card that may not be written is held for reading: the checks read it, a write is refused.
TEST_F(HoldingBrokerTest, AnImageThatMayNotBeWrittenIsHeldForReading) {
  const auto image = scratch_.MakeImage("card.img", 1 << 20);
  map_.Link('e', image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  if (::access(image.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write any file";
  HoldRefusal refusal;
  ASSERT_EQ(broker_.HoldDrive(kDriveE, refusal), 0);
  UniqueFd fd;
  EXPECT_EQ(broker_.OpenDrive(kDriveE, O_RDWR, fd), EROFS);
  EXPECT_EQ(broker_.OpenDrive(kDriveE, O_RDONLY, fd), 0);
  fd.Reset();
  (void)broker_.ReleaseDrive(kDriveE, ReleaseSteps::CloseOnly);
}

// An image and the loop devices over it are one card, held together or not at all: a loop device
// over the image that is mounted stops the hold before anything is taken, naming the mount; one that
// is not mounted is held with the image; a loop device taken as the card brings its image's lock and
// the other loop devices over the image with it.
TEST_F(HoldingBrokerTest, AnImageAndTheLoopDevicesOverItAreOneCard) {
  if (const auto why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  auto disk = PartitionedDisk::Create(scratch_, why);
  ASSERT_TRUE(disk) << why;
  const std::string image = disk->Image().string();
  const std::unique_ptr<LoopDevice> second = LoopDevice::Attach(disk->Image(), {});
  ASSERT_TRUE(second);

  std::string fileSystem;
  ASSERT_TRUE(disk->FormatAndMount(fileSystem)) << fileSystem;
  map_.Link('e', image);
  HoldRefusal refusal;
  EXPECT_EQ(broker_.HoldDrive(kDriveE, refusal), EBUSY);
  EXPECT_EQ(refusal.mounts, std::vector<std::string>{disk->MountPoint().string()});
  EXPECT_FALSE(broker_.Holds(kDriveE));
  EXPECT_TRUE(OthersCanTake(image));  // nothing stays held after a refusal
  ASSERT_EQ(testing::RunCommand({"umount", disk->MountPoint().string()}), 0);

  ASSERT_EQ(broker_.HoldDrive(kDriveE, refusal), 0);
  EXPECT_FALSE(OthersCanTake(disk->Loop().Path()));
  EXPECT_FALSE(OthersCanTake(second->Path()));
  (void)broker_.ReleaseDrive(kDriveE, ReleaseSteps::CloseOnly);
  EXPECT_TRUE(OthersCanTake(disk->Loop().Path()));

  map_.Link('e', second->Path());
  ASSERT_EQ(broker_.HoldDrive(kDriveE, refusal), 0);
  EXPECT_FALSE(OthersCanTake(image));
  EXPECT_FALSE(OthersCanTake(disk->Loop().Path()));
  (void)broker_.ReleaseDrive(kDriveE, ReleaseSteps::CloseOnly);
  EXPECT_TRUE(OthersCanTake(image));

  // Another run holds the image: the loop device over it cannot be taken.
  const int other = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(broker_.HoldDrive(kDriveE, refusal), EBUSY);
  EXPECT_EQ(refusal.holders, std::vector<std::string>{image});
  EXPECT_TRUE(OthersCanTake(second->Path()));
  ::close(other);
}

// The system reads the table of a held disk when the card is let go, so a partition the new table no
// longer holds is gone.
TEST_F(HoldingBrokerTest, LettingADiskGoHasTheKernelReadItsNewTable) {
  if (const auto why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  auto disk = PartitionedDisk::Create(scratch_, why);
  ASSERT_TRUE(disk) << why;
  ASSERT_TRUE(std::filesystem::exists(disk->Partition()));
  map_.Link('e', disk->Loop().Path());
  HoldRefusal refusal;
  ASSERT_EQ(broker_.HoldDrive(kDriveE, refusal), 0);
  UniqueFd writer;
  ASSERT_EQ(broker_.OpenDrive(kDriveE, O_WRONLY, writer), 0);
  const std::vector<uint8_t> empty(512, 0);
  ASSERT_EQ(::pwrite(writer.Get(), empty.data(), empty.size(), 0), 512);
  writer.Reset();
  const ReleaseReport released = broker_.ReleaseDrive(kDriveE, ReleaseSteps::FlushAndReread);
  EXPECT_EQ(released.flushError, 0);
  EXPECT_TRUE(released.reread);
  EXPECT_FALSE(std::filesystem::exists(disk->Partition()));
}

// The system's disk service a user's run unmounts through may end while the run holds the card: the
// run's own unmount step then reads the kernel's mounts and asks the back end nothing.
TEST_F(HoldingBrokerTest, AHeldDiskIsUnmountedWithoutTheBackEnd) {
  if (const auto why = LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  auto disk = PartitionedDisk::Create(scratch_, why);
  ASSERT_TRUE(disk) << why;
  map_.Link('e', disk->Loop().Path());
  CountingBroker backend(direct_);
  HoldingBroker broker(backend);
  HoldRefusal refusal;
  ASSERT_EQ(broker.HoldDrive(kDriveE, refusal), 0);
  EXPECT_TRUE(broker.Unmount(kDriveE).empty());
  EXPECT_EQ(backend.unmounts, 0);
  (void)broker.ReleaseDrive(kDriveE, ReleaseSteps::CloseOnly);
  EXPECT_TRUE(broker.Unmount(kDriveE).empty());
  EXPECT_EQ(backend.unmounts, 1);
}

}  // namespace
}  // namespace cardwright::platform
