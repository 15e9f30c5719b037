// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/file_sector_device.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cardwright/device/host_status.h"

namespace cardwright {
namespace {

class FileSectorDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("cw-file-device-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    image_ = (dir_ / "card.img").string();
    std::ofstream(image_).close();
    std::filesystem::resize_file(image_, 1000 * 512 + 100);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string image_;
};

TEST_F(FileSectorDeviceTest, UserAreaIsTheFileInWholeSectorsAndWritesStayInside) {
  int status = -1;
  std::string error;
  auto card = FileSectorDevice::Open(image_, status, error);
  ASSERT_TRUE(card) << error;
  CardIdentity id;
  ASSERT_EQ(card->IdentifyCard(id), 0);
  EXPECT_EQ(id.userSectors, 1000u);
  EXPECT_EQ(id.protectedSectors, 0u);

  std::vector<uint8_t> data(2 * kSectorBytes, 0xA5);
  EXPECT_EQ(card->WriteSectors(data.data(), 2, 998), 0);
  EXPECT_EQ(card->WriteSectors(data.data(), 2, 999), kHostOutOfRange);
  std::vector<uint8_t> back(2 * kSectorBytes);
  EXPECT_EQ(card->ReadSectors(back.data(), 2, 998), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(card->Flush(), 0);
  card.reset();
  EXPECT_EQ(std::filesystem::file_size(image_), 1000u * 512 + 100);  // never grown
}

TEST_F(FileSectorDeviceTest, SecondOpenIsRefusedWhileTheFirstHoldsTheImage) {
  int status = -1;
  std::string error;
  auto first = FileSectorDevice::Open(image_, status, error);
  ASSERT_TRUE(first);
  auto second = FileSectorDevice::Open(image_, status, error);
  EXPECT_FALSE(second);
  EXPECT_EQ(status, kHostBusy);
  first.reset();
  EXPECT_TRUE(FileSectorDevice::Open(image_, status, error));
}

TEST_F(FileSectorDeviceTest, RefusesWhatIsNotAnImageFile) {
  int status = 0;
  std::string error;
  EXPECT_FALSE(FileSectorDevice::Open(dir_.string(), status, error));
  EXPECT_EQ(status, kHostOpenFailed);
  EXPECT_FALSE(FileSectorDevice::Open((dir_ / "missing.img").string(), status, error));
  EXPECT_EQ(status, kHostOpenFailed);
  EXPECT_NE(error.find("missing.img"), std::string::npos);
}

TEST_F(FileSectorDeviceTest, ReadOnlyImageActsAsWriteProtectedCard) {
  // root writes through file modes, so as root the image is made immutable instead
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(std::system(("chattr +i '" + image_ + "'").c_str()), 0);
  } else {
    ::chmod(image_.c_str(), 0444);
  }
  int status = -1;
  std::string error;
  auto card = FileSectorDevice::Open(image_, status, error);
  ASSERT_TRUE(card);
  std::vector<uint8_t> data(kSectorBytes, 1);
  EXPECT_EQ(card->WriteSectors(data.data(), 1, 0), kHostWriteProtected);
  card.reset();
  if (root) {
    EXPECT_EQ(std::system(("chattr -i '" + image_ + "'").c_str()), 0);
  }
}

}  // namespace
}  // namespace cardwright
