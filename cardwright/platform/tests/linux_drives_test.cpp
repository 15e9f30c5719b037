// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_drives.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cardwright/platform/tests/card_images.h"
#include "cardwright/platform/tests/support/command.h"
#include "cardwright/platform/tests/support/scratch.h"
#include "cardwright/platform/tests/sysfs_fixture.h"

namespace cardwright::platform {
namespace {

namespace fs = std::filesystem;

// A USB reader whose card has a FAT partition (the node of the partition holds the file system), an
// SD card with exFAT on the whole medium, and the image cards the user may name.
class LinuxDrivesTest : public ::testing::Test {
 protected:
  LinuxDrivesTest() : fixture_(), map_(fixture_.MapDirectory(), fixture_.Roots()), drives_(map_) {}

  void SetUp() override {
    fixture_.AddUsbDisk("sdb", "8:16", 131'072);
    fixture_.AddPartition("sdb", "sdb1", 1, "8:17", 131'000);
    fixture_.MakeImage("dev/sdb1", 131'000 * 512);
    ASSERT_EQ(testing::RunCommand({"mkfs.fat", "-F", "16", "-n", "READER", fixture_.Node("sdb1")}), 0);
    fixture_.AddSdCard("mmcblk0", "179:0", 131'072);
    fixture_.MakeImage("dev/mmcblk0", 131'072 * 512);
    ASSERT_EQ(testing::RunCommand({"mkfs.exfat", "-L", "SD Card", fixture_.Node("mmcblk0")}), 0);
    std::string error;
    ASSERT_TRUE(map_.Refresh(error)) << error;  // D: mmcblk0, E: sdb
  }

  char AddImage(const std::string& name) {
    char letter = 0;
    std::string error;
    EXPECT_TRUE(map_.AddCard((fixture_.Root() / name).string(), letter, error)) << error;
    return static_cast<char>(letter - 'a' + 'A');
  }
  static std::string RootOf(char letter) { return std::string(1, letter) + ":\\"; }

  SysfsFixture fixture_;
  DriveMap map_;
  LinuxDrives drives_;
};

TEST_F(LinuxDrivesTest, MappedDrivesAreRemovableRootsNamedByTheirDevice) {
  EXPECT_EQ(drives_.LogicalDriveStrings(), (std::vector<std::string>{"D:\\", "E:\\"}));
  EXPECT_EQ(drives_.GetDriveType("e:\\"), DriveType::Removable);
  EXPECT_EQ(drives_.GetDriveType("C:\\"), DriveType::NoRootDir);
  EXPECT_EQ(drives_.GetDriveType("F:\\"), DriveType::NoRootDir);
  std::string device;
  ASSERT_TRUE(drives_.QueryDosDevice("E:", device));
  EXPECT_EQ(device, fixture_.Node("sdb"));
  EXPECT_FALSE(drives_.QueryDosDevice("F:", device));
}

TEST_F(LinuxDrivesTest, VolumeInformationReadsTheFirstPartitionTheWholeMediumOrTheImagesPartition) {
  testing::FormatImage(fixture_.MakeImage("fat.img", 131'072 * 512), u"Café");
  testing::FormatImage(fixture_.MakeImage("exfat.img", 67'108'864ull * 512), u"Große Karte");
  fixture_.MakeImage("blank.img", 8192 * 512);
  fixture_.MakeImage("empty.img", 0);
  struct Case {
    std::string root;
    int status;
    std::string label;
  };
  const Case cases[] = {
      {RootOf('E'), 0, "READER"},
      {RootOf('D'), 0, "SD Card"},
      {RootOf(AddImage("fat.img")), 0, "CAFé"},  // written in CP437, read back as UTF-8
      {RootOf(AddImage("exfat.img")), 0, "Große Karte"},
      {RootOf(AddImage("blank.img")), kErrorUnrecognizedVolume, ""},  // listed: a card to format
      {RootOf(AddImage("empty.img")), kErrorNotReady, ""},
      {"Q:\\", kErrorInvalidDrive, ""},
  };
  for (const Case& c : cases) {
    std::string label = "unchanged";
    EXPECT_EQ(drives_.VolumeInformation(c.root, &label), c.status) << c.root;
    EXPECT_EQ(label, c.status == 0 ? c.label : "unchanged") << c.root;
    EXPECT_EQ(drives_.VolumeInformation(c.root, nullptr), c.status) << c.root;
  }
  fixture_.SetSize("sdb", 0);  // the card pulled from the reader
  EXPECT_EQ(drives_.VolumeInformation(RootOf('E'), nullptr), kErrorNotReady);
}

// Counts the opens of one file, as the kernel reports them.
class OpenCounter {
 public:
  explicit OpenCounter(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, file.c_str(), IN_OPEN);
  }
  ~OpenCounter() { ::close(fd_); }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // The opens since the last call.
  int Opens() {
    alignas(inotify_event) char events[4096];
    int opens = 0;
    for (ssize_t n = 0; (n = ::read(fd_, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
};

// One probe serves a listing's questions and the polls after it; a changed medium or a new listing
// is probed anew.
TEST_F(LinuxDrivesTest, ACardIsProbedOncePerListingAndAgainWhenItChanges) {
  const fs::path image = fixture_.MakeImage("fat.img", 131'072 * 512);
  testing::FormatImage(image, u"FIRST");
  const std::string root = RootOf(AddImage("fat.img"));
  OpenCounter counter(image);

  drives_.LogicalDriveStrings();
  counter.Opens();  // the listing's own checks of the map are not probes
  uint64_t bytes = 0;
  std::string label;
  ASSERT_TRUE(drives_.DiskTotalBytes(root, bytes));
  ASSERT_EQ(drives_.VolumeInformation(root, &label), 0);
  EXPECT_EQ(label, "FIRST");
  EXPECT_EQ(counter.Opens(), 1);
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(drives_.VolumeInformation(root, nullptr), 0);
  EXPECT_EQ(counter.Opens(), 0);

  testing::FormatImage(image, u"SECOND");
  counter.Opens();
  ASSERT_EQ(drives_.VolumeInformation(root, &label), 0);
  EXPECT_EQ(label, "SECOND");
  EXPECT_EQ(counter.Opens(), 1);

  drives_.LogicalDriveStrings();
  counter.Opens();
  ASSERT_EQ(drives_.VolumeInformation(root, &label), 0);
  EXPECT_EQ(counter.Opens(), 1);
  fs::resize_file(image, 0);  // the medium gone
  EXPECT_EQ(drives_.VolumeInformation(root, nullptr), kErrorNotReady);
}

TEST_F(LinuxDrivesTest, TotalBytesAreTheMountedFileSystemsOrTheSizeOfAVolumeTheSystemKnows) {
  const fs::path image = fixture_.MakeImage("fat.img", 131'072 * 512);
  testing::FormatImage(image, u"");
  const std::vector<uint8_t> entrySize = testing::ReadFileBytes(image, 458, 4);
  const uint64_t partitionSectors = entrySize[0] | entrySize[1] << 8 | entrySize[2] << 16 | entrySize[3] << 24;
  fixture_.MakeImage("blank.img", 8192 * 512);
  struct Case {
    std::string root;
    bool known;
    uint64_t bytes;
  };
  const Case unmounted[] = {
      {RootOf('E'), true, 131'000 * 512},  // the partition
      {RootOf('D'), true, 131'072 * 512},  // the whole medium
      {RootOf(AddImage("fat.img")), true, partitionSectors * 512},
      {RootOf(AddImage("blank.img")), false, 0},  // no file system: left to the volume query
      {"Q:\\", false, 0},
  };
  for (const Case& c : unmounted) {
    uint64_t bytes = 0;
    EXPECT_EQ(drives_.DiskTotalBytes(c.root, bytes), c.known) << c.root;
    EXPECT_EQ(bytes, c.bytes) << c.root;
  }

  const fs::path mountPoint = fixture_.Root() / "media with blank";
  fs::create_directories(mountPoint);
  fixture_.Mount("8:17", "/nowhere/else", "/dev/sdb1");  // a mount point that is gone
  fixture_.Mount("8:17", (fixture_.Root() / "media\\040with\\040blank").string(), "/dev/sdb1");
  struct statvfs info {};
  ASSERT_EQ(::statvfs(mountPoint.c_str(), &info), 0);
  uint64_t bytes = 0;
  ASSERT_TRUE(drives_.DiskTotalBytes(RootOf('E'), bytes));
  EXPECT_EQ(bytes, static_cast<uint64_t>(info.f_blocks) * info.f_frsize);
}

}  // namespace
}  // namespace cardwright::platform
