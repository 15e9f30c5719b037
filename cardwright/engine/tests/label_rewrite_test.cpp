// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/label_rewrite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cardwright/device/file_sector_device.h"
#include "cardwright/platform/tests/support/command.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1 << 20;

std::vector<char> FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The label the system reads from the volume at `offset` bytes into the image.
std::string SystemLabel(const fs::path& image, uint64_t offset) {
  std::string label;
  testing::RunCommand({"blkid", "-p", "-O", std::to_string(offset), "-o", "value", "-s", "LABEL", image.string()},
                      &label);
  if (!label.empty() && label.back() == '\n') label.pop_back();
  return label;
}

bool Rewrite(const fs::path& image, uint32_t volumeStart, const std::u16string& label) {
  int status = 0;
  std::string error;
  const std::unique_ptr<FileSectorDevice> card = FileSectorDevice::Open(image.string(), status, error);
  EXPECT_NE(card, nullptr) << error;
  return card != nullptr && RewriteVolumeLabel(*card, volumeStart, label) && card->Flush() == 0;
}

// Volumes the system's own tools made, with and without a label and at an offset: each new label is
// what the system reads back, the volume stays whole for fsck, and nothing outside it changes.
TEST(LabelRewrite, EachVolumeReadsBackTheNewLabelAndStaysWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> make;  // the image's path follows
    uint64_t bytes;
    uint32_t volumeStart;
    const char* fsck;
  };
  const Case cases[] = {
      {"FAT12", {"mkfs.fat", "-F", "12", "-n", "OLD LABEL"}, 8 * kMiB, 0, "fsck.fat"},
      {"FAT16", {"mkfs.fat", "-F", "16"}, 64 * kMiB, 0, "fsck.fat"},
      {"FAT32", {"mkfs.fat", "-F", "32", "-n", "OLD LABEL"}, 64 * kMiB, 0, "fsck.fat"},
      {"FAT32 without a label", {"mkfs.fat", "-F", "32"}, 64 * kMiB, 0, "fsck.fat"},
      {"FAT16 at an offset", {"mkfs.fat", "-F", "16", "-n", "OLD LABEL", "--offset", "8192"}, 64 * kMiB, 8192, nullptr},
      {"exFAT", {"mkfs.exfat", "-L", "OLD LABEL"}, 64 * kMiB, 0, "fsck.exfat"},
      {"exFAT without a label", {"mkfs.exfat"}, 64 * kMiB, 0, "fsck.exfat"},
  };
  const std::u16string labels[] = {u"NEW", u"", u"AGAIN LABEL"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScratchDir scratch;
    const fs::path image = scratch.MakeImage("card.img", c.bytes);
    std::vector<std::string> make = c.make;
    make.push_back(image.string());
    ASSERT_EQ(testing::RunCommand(make), 0);
    const uint64_t offset = uint64_t{c.volumeStart} * kSectorBytes;
    const std::vector<char> before = FileBytes(image);
    for (const std::u16string& label : labels) {
      ASSERT_TRUE(Rewrite(image, c.volumeStart, label));
      EXPECT_EQ(SystemLabel(image, offset), std::string(label.begin(), label.end()));
      if (c.fsck != nullptr) {
        EXPECT_EQ(testing::RunCommand({c.fsck, "-n", image.string()}), 0);
      }
    }
    const std::vector<char> after = FileBytes(image);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(offset), after.begin()));
  }
}

// Lower-case letters go in upper case, as the format writes a FAT label.
TEST(LabelRewrite, AFatLabelIsWrittenAsTheFormatWritesIt) {
  testing::ScratchDir scratch;
  const fs::path image = scratch.MakeImage("card.img", 8 * kMiB);
  ASSERT_EQ(testing::RunCommand({"mkfs.fat", "-F", "12", image.string()}), 0);
  ASSERT_TRUE(Rewrite(image, 0, u"photos"));
  EXPECT_EQ(SystemLabel(image, 0), "PHOTOS");
  EXPECT_EQ(testing::RunCommand({"fsck.fat", "-n", image.string()}), 0);
}

// What is no FAT or exFAT volume, or one whose root directory chain leaves the volume, is not written.
TEST(LabelRewrite, AnythingElseIsLeftAsItIs) {
  testing::ScratchDir scratch;
  const fs::path blank = scratch.MakeImage("blank.img", 8 * kMiB);
  const fs::path broken = scratch.MakeImage("broken.img", 64 * kMiB);
  ASSERT_EQ(testing::RunCommand({"mkfs.fat", "-F", "32", "-n", "OLD LABEL", broken.string()}), 0);
  {
    std::fstream file(broken, std::ios::in | std::ios::out | std::ios::binary);
    constexpr std::streamoff kRootClusterOffset = 44;
    file.seekp(kRootClusterOffset);
    const char farAway[4] = {0, 0, 0, 0x0F};
    file.write(farAway, sizeof farAway);
  }
  for (const fs::path& image : {blank, broken}) {
    SCOPED_TRACE(image.filename().string());
    const std::vector<char> before = FileBytes(image);
    EXPECT_FALSE(Rewrite(image, 0, u"NEW"));
    EXPECT_EQ(FileBytes(image), before);
  }
}

}  // namespace
}  // namespace cardwright
