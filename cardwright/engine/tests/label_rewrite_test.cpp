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

// The label of the volume at `volumeStart` that spans `volumeSectors` (to the image's end when 0).
LabelWrite Rewrite(const fs::path& image, uint32_t volumeStart, const std::u16string& label, uint32_t volumeSectors = 0) {
  int status = 0;
  std::string error;
  const std::unique_ptr<FileSectorDevice> card = FileSectorDevice::Open(image.string(), status, error);
  EXPECT_NE(card, nullptr) << error;
  if (card == nullptr) return LabelWrite::ReadFailed;
  if (volumeSectors == 0) volumeSectors = static_cast<uint32_t>(fs::file_size(image) / kSectorBytes) - volumeStart;
  const LabelWriteResult result = RewriteVolumeLabel(*card, volumeStart, volumeSectors, label);
  EXPECT_EQ(card->Flush(), 0);
  return result.outcome;
}

std::vector<char> Slice(const std::vector<char>& bytes, uint64_t first, uint64_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

uint32_t Le(const std::vector<char>& bytes, std::size_t at, std::size_t width) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  return value;
}

void Poke(const fs::path& image, uint64_t at, uint32_t value, std::size_t width) {
  std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at));
  for (std::size_t i = 0; i < width; ++i) file.put(static_cast<char>(value >> (8 * i)));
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
      ASSERT_EQ(Rewrite(image, c.volumeStart, label), LabelWrite::Written);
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
  ASSERT_EQ(Rewrite(image, 0, u"photos"), LabelWrite::Written);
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
    EXPECT_NE(Rewrite(image, 0, u"NEW"), LabelWrite::Written);
    EXPECT_EQ(FileBytes(image), before);
  }
}

// FAT32 keeps a backup of its boot sector; the label goes there too, so the two stay the same.
TEST(LabelRewrite, TheFat32BackupBootSectorGetsTheLabelToo) {
  testing::ScratchDir scratch;
  const fs::path image = scratch.MakeImage("card.img", 64 * kMiB);
  ASSERT_EQ(testing::RunCommand({"mkfs.fat", "-F", "32", "-n", "OLD LABEL", image.string()}), 0);
  ASSERT_EQ(Rewrite(image, 0, u"NEW LABEL"), LabelWrite::Written);
  const std::vector<char> bytes = FileBytes(image);
  constexpr std::size_t kLabelAt = 71;
  const uint64_t backup = Le(bytes, 50, 2) * uint64_t{kSectorBytes};
  EXPECT_EQ(Slice(bytes, kLabelAt, 11), Slice(bytes, backup + kLabelAt, 11));
  EXPECT_EQ(std::string(bytes.begin() + kLabelAt, bytes.begin() + kLabelAt + 11), "NEW LABEL  ");
}

// Whatever a volume's fields claim, the label never goes past the volume: a FAT32 file system smaller
// than its partition whose root directory is the cluster just past its last one, and one that claims
// more sectors than its partition holds. Neither is written at all.
TEST(LabelRewrite, NothingIsWrittenPastTheVolume) {
  constexpr uint32_t kFileSystemSectors = 131'072;  // 64 MiB inside a partition of 72 MiB
  constexpr uint32_t kPartitionSectors = 147'456;
  struct Case {
    const char* what;
    uint32_t volumeSectors;
    bool rootPastLastCluster;
  };
  const Case cases[] = {
      {"root directory one cluster past the last", kPartitionSectors, true},
      {"boot sector claims more than the partition", kFileSystemSectors - 2048, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchDir scratch;
    const fs::path image = scratch.MakeImage("card.img", uint64_t{kPartitionSectors} * kSectorBytes);
    ASSERT_EQ(testing::RunCommand({"mkfs.fat", "-F", "32", "-s", "8", "-n", "OLD LABEL", image.string(),
                                   std::to_string(kFileSystemSectors / 2)}),
              0);
    if (c.rootPastLastCluster) {
      const std::vector<char> boot = FileBytes(image);
      const uint32_t reserved = Le(boot, 14, 2);
      const uint32_t fatSectors = Le(boot, 36, 4);
      const uint32_t clusters = (Le(boot, 32, 4) - reserved - 2 * fatSectors) / boot[13];
      const uint32_t pastLast = clusters + 2;
      Poke(image, 44, pastLast, 4);
      // The FAT entry of that cluster marks a chain's end, as a directory of one cluster would have.
      Poke(image, uint64_t{reserved} * kSectorBytes + uint64_t{pastLast} * 4, 0x0FFFFFFF, 4);
    }
    const std::vector<char> before = FileBytes(image);
    EXPECT_EQ(Rewrite(image, 0, u"NEW", c.volumeSectors), LabelWrite::OutsideVolume);
    EXPECT_EQ(FileBytes(image), before);
  }
}

}  // namespace
}  // namespace cardwright
