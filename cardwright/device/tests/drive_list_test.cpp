// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/drive_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cardwright/device/card_capacity.h"
#include "cardwright/device/drive_media.h"
#include "cardwright/device/tests/device_harness.h"
#include "cardwright/platform/fake/fake_drives.h"
#include "cardwright/platform/tests/card_images.h"

namespace cardwright {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kCardBytes = 131'072 * 512;  // 64 MiB

CardSizeView Shown(CardPicture picture, std::string value, std::string unit, std::string label) {
  CardSizeView view;
  view.picture = picture;
  view.formatEnabled = true;
  view.sizeValue = ShownText{0, std::move(value)};
  view.sizeUnit = std::move(unit);
  view.label = std::move(label);
  view.labelEnabled = true;
  return view;
}

CardSizeView Refused(int instruction) {
  CardSizeView view;
  view.picture = CardPicture::NotSupported;
  view.instructionTextId = instruction;
  view.sizeValue = ShownText{kMessageNoSize, {}};
  return view;
}

platform::FakeDrives::Drive FakeDrive(std::optional<uint64_t> totalBytes, int volumeError,
                                      std::string device = "/dev/sdb",
                                      platform::DriveType type = platform::DriveType::Removable) {
  platform::FakeDrives::Drive drive;
  drive.type = type;
  drive.device = std::move(device);
  drive.totalBytes = totalBytes;
  drive.volumeError = volumeError;
  return drive;
}

class DriveListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(device_.state.selector.LoadPrimaryVariant(), 2); }
  testing::DeviceHarness device_;
  FormatOptions options_;
};

TEST_F(DriveListTest, ListsCardsWithAMediumAndKeepsTheSelectionWhileItStays) {
  EXPECT_EQ(RefreshDriveList(device_.state, "", options_).card, CardSizeView{});  // no drives: the greyed card

  const fs::path formatted = device_.Image("formatted.img", kCardBytes);
  testing::FormatImage(formatted, u"Photos");
  const fs::path blank = device_.Image("blank.img", kCardBytes);
  ASSERT_EQ(device_.AddCard(formatted), "D:\\");
  ASSERT_EQ(device_.AddCard(blank), "E:\\");
  ASSERT_EQ(device_.AddCard(device_.Image("empty.img", 0)), "F:\\");  // a reader without a card

  options_.sizeAdjustAvailable = 0;
  DriveListView view = RefreshDriveList(device_.state, "e:", options_);
  EXPECT_EQ(view.entries, (std::vector<std::string>{"D:", "E:"}));
  EXPECT_EQ(view.SelectedRoot(), "E:\\");
  EXPECT_TRUE(view.listEnabled);
  EXPECT_EQ(view.card, Shown(CardPicture::Sd, "64.0", "MB", ""));
  EXPECT_EQ(options_.sizeAdjustAvailable, 1);

  fs::remove(blank);
  view = RefreshDriveList(device_.state, "E:", options_);
  EXPECT_EQ(view.entries, (std::vector<std::string>{"D:"}));
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.card, Shown(CardPicture::Sd, "64.0", "MB", "PHOTOS"));
}

TEST_F(DriveListTest, SelectingADriveShowsItsCardAndTurnsTheSizeAdjustmentOff) {
  const std::string root = device_.AddCard(device_.Image("sdhc.img", (uint64_t{1} << 31) + 512));
  options_.sizeAdjustment = 1;
  EXPECT_EQ(SelectDrive(device_.state, root.substr(0, 2), options_), Shown(CardPicture::Sdhc, "2.00", "GB", ""));
  EXPECT_EQ(options_.sizeAdjustment, 0);
}

// The library's count carries 2^32 - 1 sectors: a card of 2^32 has a size it cannot tell, and a
// larger one cannot be formatted at all.
TEST_F(DriveListTest, ACardOf2To32SectorsHasAnUndeterminedSizeAndALargerOneIsNotSupported) {
  CardSizeView undetermined;
  undetermined.picture = CardPicture::Sdxc;
  undetermined.formatEnabled = true;
  undetermined.sizeValue = ShownText{kMessageSizeUnknown, {}};
  undetermined.sizeUnit = "   ";
  const std::string root = device_.AddCard(device_.Image("huge.img", uint64_t{1} << 41));
  EXPECT_EQ(ShowCardSize(device_.state, root, options_), undetermined);
  const std::string larger = device_.AddCard(device_.Image("larger.img", (uint64_t{1} << 41) + 512));
  EXPECT_EQ(ShowCardSize(device_.state, larger, options_), Refused(kMessageDriveNotSupported));
}

TEST_F(DriveListTest, AWriteProtectedCardIsToldBeforeAnythingIsSetUp) {
  const fs::path image = device_.Image("locked.img", kCardBytes);
  testing::FormatImage(image, u"LOCKED");
  const std::string root = device_.AddCard(image);
  ASSERT_TRUE(testing::SetWriteRefused(image, true));
  EXPECT_EQ(ShowCardSize(device_.state, root, options_), Refused(kMessageWriteProtected));
  EXPECT_EQ(options_.sizeAdjustAvailable, 0);
  EXPECT_EQ(RefreshDriveList(device_.state, "", options_).entries, std::vector<std::string>{"D:"});
  ASSERT_TRUE(testing::SetWriteRefused(image, false));
}

TEST_F(DriveListTest, ACardTheLibraryCannotOpenIsNotSupported) {
  options_.sizeAdjustAvailable = 0;
  EXPECT_EQ(ShowCardSize(device_.state, "Q:\\", options_), Refused(kMessageDriveNotSupported));
  EXPECT_EQ(options_.sizeAdjustAvailable, 0);  // a failed query leaves it
  device_.state.selector.UnloadVariant();
  EXPECT_EQ(ShowCardSize(device_.state, device_.AddCard(device_.Image("card.img", kCardBytes)), options_),
            Refused(kMessageDriveNotSupported));
}

// The drives a scan can never show here (floppies, CDs, fixed disks under a letter, volumes larger
// than 2 TiB, missing media) are scripted; the Primary library is real.
TEST_F(DriveListTest, PrimaryListsByTheSystemsViewOfTheVolume) {
  platform::FakeDrives drives;
  testing::DeviceHarness device({}, &drives);
  ASSERT_EQ(device.state.selector.LoadPrimaryVariant(), 2);
  using platform::DriveType;
  const std::pair<platform::FakeDrives::Drive, int> cases[] = {
      {FakeDrive(1'474'560, 0, "/dev/fd0"), kMediaSkip},
      {FakeDrive(uint64_t{1} << 41, 0), kMediaList},
      {FakeDrive((uint64_t{1} << 41) + 1, 0), kMediaSkip},
      {FakeDrive(std::nullopt, platform::kErrorUnrecognizedVolume), kMediaList},
      {FakeDrive(0, platform::kErrorReadFault), kMediaList},
      {FakeDrive(std::nullopt, platform::kErrorNotReady), kMediaSkip},
      {FakeDrive(std::nullopt, 0), kMediaSkip},
      {FakeDrive(1 << 30, 0, "/dev/sda", DriveType::Fixed), kMediaList},
      {FakeDrive(1 << 30, 0, "/dev/sr0", DriveType::CdRom), kMediaList},
  };
  for (const auto& [drive, answer] : cases) {
    drives.drives = {{'E', drive}};
    EXPECT_EQ(CheckDriveMedia(device.state, "E:\\"), answer) << drive.device;
    const bool removable = drive.type == platform::DriveType::Removable;
    EXPECT_EQ(IsListedDrive(device.state, "E:\\"), answer == kMediaList && removable);
  }
  device.state.selector.UnloadVariant();
  EXPECT_EQ(CheckDriveMedia(device.state, "E:\\"), kMediaSkip);
}

TEST_F(DriveListTest, AlternateListsByTheLibrarysCardCheck) {
  const std::string present = device_.AddCard(device_.Image("card.img", kCardBytes));
  const std::string empty = device_.AddCard(device_.Image("empty.img", 0));
  ASSERT_EQ(device_.state.selector.SwitchVariant(), 1);
  ASSERT_EQ(device_.state.selector.Variant(), LibraryVariant::Alternate);
  EXPECT_EQ(CheckDriveMedia(device_.state, present), kMediaList);
  EXPECT_EQ(CheckDriveMedia(device_.state, empty), kMediaSkip);
  EXPECT_EQ(CheckDriveMedia(device_.state, "Q:\\"), kMediaNoLibrary);  // neither library knows the drive
  EXPECT_EQ(device_.state.selector.Variant(), LibraryVariant::Alternate);
}

TEST(FloppyDrive, IsADeviceUnderDevFd) {
  platform::FakeDrives drives;
  const std::pair<const char*, bool> cases[] = {
      {"/dev/fd0", true}, {"/dev/fd1", true}, {"/dev/fd/3", false}, {"/dev/fdx", false}, {"/dev/sdb", false}};
  for (const auto& [device, floppy] : cases) {
    drives.drives = {{'A', FakeDrive(std::nullopt, 0, device)}};
    EXPECT_EQ(IsFloppyDrive(drives, 1), floppy) << device;
  }
  EXPECT_FALSE(IsFloppyDrive(drives, 2));
  EXPECT_FALSE(IsFloppyDrive(drives, 0));
}

TEST_F(DriveListTest, FlashEraseProbeAsksTheAlternateLibraryAndSwitchesBack) {
  const std::string root = device_.AddCard(device_.Image("card.img", kCardBytes));
  EXPECT_EQ(ProbeFlashErase(device_.state, root), 1);
  EXPECT_EQ(device_.state.selector.Variant(), LibraryVariant::Primary);
  EXPECT_EQ(ProbeFlashErase(device_.state, "Q:\\"), 0);
  EXPECT_EQ(device_.state.selector.Variant(), LibraryVariant::Primary);

  testing::ScratchDir scratch;
  testing::DeviceHarness primaryOnly(testing::LibraryFolder(
      scratch, "primary-only", {{kPrimaryLibraryFile, testing::ShippingLibrary(kPrimaryLibraryFile)}}));
  ASSERT_EQ(primaryOnly.state.selector.LoadPrimaryVariant(), 2);
  EXPECT_EQ(ProbeFlashErase(primaryOnly.state, root), 0);
  EXPECT_EQ(primaryOnly.state.selector.Variant(), LibraryVariant::None);  // no way back from a failed switch
}

}  // namespace
}  // namespace cardwright
