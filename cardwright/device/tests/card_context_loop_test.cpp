// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "cardwright/device/card_context.h"
#include "cardwright/device/host_status.h"
#include "cardwright/device/tests/host_test_support.h"
#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/platform/tests/support/command.h"
#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright {
namespace {

using testing::kDriveE;
using testing::LoopDevice;
using testing::ReadFileBytes;
using testing::SectorPattern;
using testing::WriteFileBytes;

constexpr uint32_t kSectors = 65536;  // 32 MiB

bool AllZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// A loop device over an image, as drive E:, opened through the host library of the variant under test.
class LoopCardTest : public ::testing::TestWithParam<LibraryVariant> {
 protected:
  void SetUp() override {
    if (const auto why = testing::LoopDevicesUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (context_.IsOpen()) static_cast<void>(context_.CloseCardContext());
  }

  void Open(LoopDevice::Options options = {}) {
    loop_ = LoopDevice::Attach(image_, options);
    ASSERT_TRUE(loop_);
    map_.Link('e', loop_->Path());
    ASSERT_EQ(selector_.LoadPrimaryVariant(), 2);
    if (GetParam() == LibraryVariant::Alternate) {
      ASSERT_EQ(selector_.SwitchVariant(), 1);
    }
    ASSERT_TRUE(context_.OpenCardContext(kDriveE, 0));
  }

  testing::ScratchDir scratch_;
  testing::TestDriveMap map_{scratch_};
  std::filesystem::path image_ = scratch_.MakeImage("card.img", uint64_t{kSectors} * kSectorBytes);
  std::unique_ptr<LoopDevice> loop_;
  platform::LinuxLibraryLoader loader_;
  LibrarySelector selector_{loader_, false};
  CardContext context_{selector_};
};

TEST_P(LoopCardTest, IdentifiesTheDeviceAndItsSectorsReachTheBackingFile) {
  Open();
  CardIdentity identity;
  ASSERT_EQ(context_.IdentifyCard(identity), 0);
  EXPECT_EQ(identity.userSectors, kSectors);
  EXPECT_EQ(identity.sectorBytes, kSectorBytes);
  EXPECT_EQ(identity.protectedSectors, 0u);  // a loop device shows no SD status

  const auto chunk = SectorPattern(64, 5);
  ASSERT_EQ(context_.WriteSectors(chunk.data() + 0, 64, 2048), 0);
  ASSERT_EQ(context_.WriteSectors(chunk.data() + 7, 1, kSectors - 1), 0);  // a buffer with no alignment
  ASSERT_EQ(context_.FinishWrites(), 0);  // the open's second write may still be in flight
  EXPECT_EQ(ReadFileBytes(image_, uint64_t{2048} * kSectorBytes, chunk.size()), chunk);
  EXPECT_EQ(ReadFileBytes(image_, uint64_t{kSectors - 1} * kSectorBytes, kSectorBytes),
            std::vector<uint8_t>(chunk.begin() + 7, chunk.begin() + 7 + kSectorBytes));

  const auto placed = SectorPattern(3, 90);
  WriteFileBytes(image_, uint64_t{4000} * kSectorBytes, placed);
  std::vector<uint8_t> read(placed.size() + 1);
  ASSERT_EQ(context_.ReadSectors(read.data() + 1, 3, 4000), 0);
  EXPECT_TRUE(std::equal(placed.begin(), placed.end(), read.begin() + 1));

  EXPECT_EQ(context_.WriteSectors(chunk.data(), 2, kSectors - 1), kHostOutOfRange);
}

// The calls count 512-byte sectors; a device of 4096-byte logical sectors is not supported, and
// nothing on it is read or written.
TEST_P(LoopCardTest, ADeviceOf4096ByteSectorsIsNotSupported) {
  const auto kept = SectorPattern(8, 40);
  WriteFileBytes(image_, 0, kept);
  Open({.sectorBytes = 4096});
  CardIdentity identity;
  EXPECT_EQ(context_.IdentifyCard(identity), kHostNotSupported);
  const auto data = SectorPattern(8, 1);
  std::vector<uint8_t> read(kSectorBytes);
  EXPECT_EQ(context_.WriteSectors(data.data(), 8, 0), kHostNotSupported);
  EXPECT_EQ(context_.ReadSectors(read.data(), 1, 0), kHostNotSupported);
  EXPECT_EQ(context_.CloseCardContext(), 0);
  EXPECT_EQ(ReadFileBytes(image_, 0, kept.size()), kept);
}

TEST_P(LoopCardTest, AReadOnlyDeviceIsAWriteProtectedCard) {
  WriteFileBytes(image_, 0, SectorPattern(1, 1));
  Open({.readOnly = true});
  uint32_t status = 0;
  EXPECT_EQ(context_.CheckCardStatus(status), 0);
  EXPECT_EQ(status, uint32_t{SDHOST_CARD_PRESENT | SDHOST_CARD_WRITE_PROTECTED});
  const auto data = SectorPattern(1, 50);
  EXPECT_EQ(context_.WriteSectors(data.data(), 1, 0),
            GetParam() == LibraryVariant::Alternate ? kHostWriteProtectedAlternate : kHostWriteProtected);
  EXPECT_EQ(ReadFileBytes(image_, 0, kSectorBytes), SectorPattern(1, 1));
  EXPECT_EQ(context_.CheckCardReadable(), 0);
}

TEST_P(LoopCardTest, AMediumThatShrinksToNothingIsGone) {
  Open();
  uint32_t status = 0;
  ASSERT_EQ(context_.CheckCardStatus(status), 0);
  ASSERT_EQ(status, uint32_t{SDHOST_CARD_PRESENT});

  std::filesystem::resize_file(image_, 0);  // what a card reader shows once its card is pulled
  ASSERT_EQ(testing::RunCommand({"losetup", "--set-capacity", loop_->Path()}), 0);
  const auto data = SectorPattern(1, 1);
  EXPECT_EQ(context_.WriteSectors(data.data(), 1, 0), kHostCardGone);
  EXPECT_EQ(context_.CheckCardStatus(status), 0);
  EXPECT_EQ(status, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, LoopCardTest,
                         ::testing::Values(LibraryVariant::Primary, LibraryVariant::Alternate),
                         testing::VariantName);

class LoopEraseTest : public LoopCardTest {};

TEST_P(LoopEraseTest, DiscardedSectorsReadBackAsZeros) {
  Open();
  const auto data = SectorPattern(16384, 3);
  ASSERT_EQ(context_.WriteSectors(data.data(), 16384, 0), 0);
  ASSERT_EQ(selector_.Entries().erase(0, 8191, context_.Handle()), 0);

  std::vector<uint8_t> read(data.size());
  ASSERT_EQ(context_.ReadSectors(read.data(), 16384, 0), 0);
  const auto half = static_cast<std::ptrdiff_t>(data.size() / 2);
  EXPECT_TRUE(AllZero(std::vector<uint8_t>(read.begin(), read.begin() + half)));
  EXPECT_TRUE(std::equal(read.begin() + half, read.end(), data.begin() + half));
  EXPECT_TRUE(AllZero(ReadFileBytes(image_, 0, data.size() / 2)));
}

INSTANTIATE_TEST_SUITE_P(Alternate, LoopEraseTest, ::testing::Values(LibraryVariant::Alternate),
                         testing::VariantName);

}  // namespace
}  // namespace cardwright
