// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <memory>
#include <string>

#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/linux_drives.h"
#include "cardwright/platform/tests/card_images.h"
#include "cardwright/platform/tests/support/command.h"
#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright::platform {
namespace {

// A real loop device over a card image, on the real sysfs and mount table.
TEST(LoopDrive, ANamedLoopDeviceIsARemovableDriveWithItsVolumesLabel) {
  if (const std::string why = testing::LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const testing::ScratchDir scratch;
  const std::filesystem::path image = scratch.MakeImage("card.img", 131'072 * 512);
  testing::FormatImage(image, u"LOOPCARD");
  const std::unique_ptr<testing::LoopDevice> loop = testing::LoopDevice::Attach(image, {.partitions = true});
  ASSERT_TRUE(loop);
  // A kernel without partition-table readers still takes partitions that user space names to it.
  if (!std::filesystem::exists(loop->PartitionPath(1))) {
    ASSERT_EQ(testing::RunCommand({"partx", "--add", loop->Path()}), 0);
  }

  DriveMap map((scratch.Path() / "map").string());
  std::string error;
  ASSERT_TRUE(map.Refresh(error)) << error;
  for (const auto& link : map.Links()) EXPECT_NE(link.second, loop->Path()) << "a loop device is no removable disk";

  char letter = 0;
  ASSERT_TRUE(map.AddCard(loop->Path(), letter, error)) << error;
  const std::string root = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
  LinuxDrives drives(map);
  EXPECT_EQ(drives.GetDriveType(root), DriveType::Removable);
  std::string label;
  ASSERT_EQ(drives.VolumeInformation(root, &label), 0);
  EXPECT_EQ(label, "LOOPCARD");
}

// A loop device detached and attached again to another image is another card at the same path: its
// letter goes, and until the map is refreshed nobody may open the card through it.
TEST(LoopDrive, ALetterMadeForALoopDeviceGoesWhenTheDeviceServesAnotherImage) {
  if (const std::string why = testing::LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const testing::ScratchDir scratch;
  const std::unique_ptr<testing::LoopDevice> loop =
      testing::LoopDevice::Attach(scratch.MakeImage("card.img", 1 << 20), {});
  ASSERT_TRUE(loop);
  DriveMap map((scratch.Path() / "map").string());
  char letter = 0;
  std::string error;
  ASSERT_TRUE(map.AddCard(loop->Path(), letter, error)) << error;
  EXPECT_TRUE(map.OpenCard(letter, O_RDWR).Valid());

  if (!loop->Reattach(scratch.MakeImage("other.img", 1 << 20))) GTEST_SKIP() << "the loop device was taken meanwhile";
  errno = 0;
  EXPECT_FALSE(map.OpenCard(letter, O_RDWR).Valid());
  EXPECT_EQ(errno, ESTALE);
  ASSERT_TRUE(map.RefreshForList(error)) << error;
  EXPECT_FALSE(map.Links().contains(letter));
}

// A loop device attached to a disk writes that disk, whatever the disk is.
TEST(LoopDrive, ALoopDeviceOverADiskIsNoCard) {
  if (const std::string why = testing::LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const testing::ScratchDir scratch;
  const std::unique_ptr<testing::LoopDevice> disk =
      testing::LoopDevice::Attach(scratch.MakeImage("disk.img", 131'072 * 512), {});
  ASSERT_TRUE(disk);
  const std::unique_ptr<testing::LoopDevice> overDisk = testing::LoopDevice::Attach(disk->Path(), {});
  ASSERT_TRUE(overDisk);

  DriveMap map((scratch.Path() / "map").string());
  char letter = 0;
  std::string error;
  EXPECT_FALSE(map.AddCard(overDisk->Path(), letter, error));
  EXPECT_NE(error.find("not a card image file"), std::string::npos) << error;
  EXPECT_TRUE(map.Links().empty());
  EXPECT_TRUE(map.AddCard(disk->Path(), letter, error)) << error;
}

}  // namespace
}  // namespace cardwright::platform
