#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/linux_drives.h"
#include "cardwright/platform/tests/card_images.h"
#include "cardwright/platform/tests/loop_card.h"

namespace cardwright::platform {
namespace {

namespace fs = std::filesystem;

// A real loop device over a card image, on the real sysfs and mount table.
TEST(LoopDrive, ANamedLoopDeviceIsARemovableDriveWhoseLabelTheToolsSet) {
  const fs::path dir = fs::temp_directory_path() / ("cw-loop-drive-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string image = (dir / "card.img").string();
  MakeFormattedImage(image, 131'072, u"LOOPCARD");
  {
    const LoopCard loop(image);
    if (!loop.Attached()) GTEST_SKIP() << loop.reason;
    DriveMap map((dir / "map").string());
    std::string error;
    ASSERT_TRUE(map.Refresh(error)) << error;
    for (const auto& link : map.Links()) EXPECT_NE(link.second, loop.device) << "a loop device is no disk of its own";

    char letter = 0;
    ASSERT_TRUE(map.AddCard(loop.device, letter, error)) << error;
    const std::string root = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
    LinuxDrives drives(map);
    EXPECT_EQ(drives.GetDriveType(root), DriveType::Removable);
    std::string label;
    ASSERT_EQ(drives.VolumeInformation(root, &label), 0);
    EXPECT_EQ(label, "LOOPCARD");
    ASSERT_TRUE(drives.SetVolumeLabel(root, "RENAMED"));
    ASSERT_EQ(drives.VolumeInformation(root, &label), 0);
    EXPECT_EQ(label, "RENAMED");
    EXPECT_EQ(Shell("fsck.fat -n " + loop.Partition(1)), 0);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cardwright::platform
