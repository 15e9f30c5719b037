// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/drive_map.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "cardwright/platform/tests/sysfs_fixture.h"

namespace cardwright::platform {
namespace {

namespace fs = std::filesystem;

std::map<char, std::string> Refreshed(DriveMap& map) {
  std::string error;
  EXPECT_TRUE(map.Refresh(error)) << error;
  return map.Links();
}

// One machine with one disk of every kind the scan meets.
class DriveMapTest : public ::testing::Test {
 protected:
  DriveMapTest() : fixture_(), map_(fixture_.MapDirectory(), fixture_.Roots()) {
    fixture_.AddSataDisk("sda", "8:0", 500'000'000, "0");  // the fixed disk
    fixture_.AddPartition("sda", "sda1", 1, "8:1", 499'000'000);
    fixture_.AddUsbDisk("sdb", "8:16", 62'333'952);  // a card reader on USB that does not say removable
    fixture_.AddPartition("sdb", "sdb1", 1, "8:17", 62'325'760);
    fixture_.AddSdCard("mmcblk0", "179:0", 15'523'840);
    fixture_.AddSataDisk("sdd", "8:48", 0, "1");  // a reader without a card
    fixture_.AddOpticalDrive("sr0", "11:0", 1'000'000);
    fixture_.AddLoop("loop0", "7:0", 0, "");
    fixture_.AddLoop("loop1", "7:1", 131'072, fixture_.MakeImage("backing.img", 1 << 20).string());
    fixture_.AddMapped("dm-0", "254:0", 1'000'000);
  }

  SysfsFixture fixture_;
  DriveMap map_;
};

TEST_F(DriveMapTest, MapsOnlyWholeRemovableDisksWithAMediumInNameOrder) {
  const std::map<char, std::string> expected = {{'d', fixture_.Node("mmcblk0")}, {'e', fixture_.Node("sdb")}};
  EXPECT_EQ(Refreshed(map_), expected);
  struct stat info {};
  ASSERT_EQ(::stat(map_.Directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat((fs::path(map_.Directory()) / "e:").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(DriveMapTest, DevicesKeepTheirLettersAndAVanishedOneFreesItsLetter) {
  Refreshed(map_);
  fixture_.Remove("mmcblk0");
  EXPECT_EQ(Refreshed(map_), (std::map<char, std::string>{{'e', fixture_.Node("sdb")}}));

  fixture_.AddUsbDisk("sdf", "8:80", 7'744'512);  // takes the freed D:, the first free letter
  fixture_.AddSdCard("mmcblk1", "179:8", 15'523'840);
  const std::map<char, std::string> expected = {
      {'d', fixture_.Node("mmcblk1")}, {'e', fixture_.Node("sdb")}, {'f', fixture_.Node("sdf")}};
  EXPECT_EQ(Refreshed(map_), expected);

  // Another program reading the same map sees the same letters, and its scan moves none.
  DriveMap other(fixture_.MapDirectory(), fixture_.Roots());
  EXPECT_EQ(Refreshed(other), expected);

  fixture_.Remove("sdf");  // the reader unplugged
  EXPECT_FALSE(Refreshed(map_).contains('f'));
}

// The fixture's device nodes are files: another file at a node stands for another medium in it.
TEST_F(DriveMapTest, AReaderKeepsItsLetterAndTakesANewCardOnlyWhenTheDrivesAreListed) {
  Refreshed(map_);
  fixture_.SetSize("sdb", 0);  // the card pulled from the reader
  EXPECT_EQ(Refreshed(map_).at('e'), fixture_.Node("sdb"));

  fixture_.SetSize("sdb", 62'333'952);  // another card put in
  std::ofstream(fixture_.Node("sdb") + ".new").close();
  fs::rename(fixture_.Node("sdb") + ".new", fixture_.Node("sdb"));
  EXPECT_EQ(Refreshed(map_).at('e'), fixture_.Node("sdb"));
  errno = 0;
  EXPECT_FALSE(map_.OpenCard('e', O_RDONLY).Valid()) << "a card the user has not been shown";
  EXPECT_EQ(errno, ESTALE);

  std::string error;
  ASSERT_TRUE(map_.RefreshForList(error)) << error;
  EXPECT_EQ(map_.Links().at('e'), fixture_.Node("sdb"));
  EXPECT_TRUE(map_.OpenCard('e', O_RDONLY).Valid());
}

// However a system file system lies on a removable-looking disk, the disk never becomes a drive.
TEST(DriveMapSystemDisk, IsNeverMapped) {
  struct Case {
    const char* name;
    std::function<void(SysfsFixture&)> use;
  };
  const Case cases[] = {
      {"root on a partition", [](SysfsFixture& f) { f.Mount("8:18", "/", "/dev/sdb2"); }},
      {"root on the whole disk", [](SysfsFixture& f) { f.Mount("8:16", "/", "/dev/sdb"); }},
      {"boot by an anonymous device number (btrfs)",
       [](SysfsFixture& f) { f.Mount("0:45", "/boot", "/dev/sdb2"); }},
      {"EFI partition", [](SysfsFixture& f) { f.Mount("8:17", "/boot/efi", "/dev/sdb1"); }},
      {"home on an encrypted partition",
       [](SysfsFixture& f) {
         f.AddMapped("dm-3", "254:3", 1'000'000);
         f.AddHolder("sdb2", "dm-3");
         f.Mount("254:3", "/home", "/dev/mapper/home");
       }},
      {"usr", [](SysfsFixture& f) { f.Mount("8:18", "/usr", "/dev/sdb2"); }},
      {"var", [](SysfsFixture& f) { f.Mount("8:17", "/var", "/dev/sdb1"); }},
      {"swap partition", [](SysfsFixture& f) { f.AddSwap("/dev/sdb2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SysfsFixture fixture;
    fixture.AddSataDisk("sdb", "8:16", 62'333'952, "1");
    fixture.AddPartition("sdb", "sdb1", 1, "8:17", 1'048'576);
    fixture.AddPartition("sdb", "sdb2", 2, "8:18", 61'000'000);
    c.use(fixture);
    DriveMap map(fixture.MapDirectory(), fixture.Roots());
    EXPECT_TRUE(Refreshed(map).empty());
    char letter = 0;
    std::string error;
    EXPECT_FALSE(map.AddCard(fixture.Node("sdb"), letter, error));
    EXPECT_NE(error.find("system"), std::string::npos) << error;
  }
}

TEST(DriveMapSystemDisk, AMountElsewhereDoesNotCount) {
  SysfsFixture fixture;
  fixture.AddSataDisk("sdb", "8:16", 62'333'952, "1");
  fixture.AddPartition("sdb", "sdb1", 1, "8:17", 62'000'000);
  fixture.Mount("8:17", "/media/user/CARD", "/dev/sdb1");
  fixture.Mount("8:17", "/home/user", "/dev/sdb1");  // a bind below /home is not /home
  DriveMap map(fixture.MapDirectory(), fixture.Roots());
  EXPECT_EQ(Refreshed(map), (std::map<char, std::string>{{'d', fixture.Node("sdb")}}));
}

TEST_F(DriveMapTest, CardsAreMappedUntilTheirFileGoes) {
  const std::string image = fixture_.MakeImage("card.img", 1 << 20).string();

  char letter = 0;
  std::string error;
  ASSERT_TRUE(map_.AddCard(image, letter, error)) << error;
  EXPECT_EQ(letter, 'd');  // the card first, then the disks found by the scan
  char again = 0;
  ASSERT_TRUE(map_.AddCard((fixture_.Root() / "." / "card.img").string(), again, error)) << error;
  EXPECT_EQ(again, 'd');
  ASSERT_TRUE(map_.AddCard(fixture_.Node("loop1"), letter, error)) << error;  // a loop device with a file
  EXPECT_EQ(letter, 'g');
  ASSERT_TRUE(map_.AddCard(fixture_.Node("sdb"), letter, error)) << error;  // a removable disk: its letter
  EXPECT_EQ(letter, 'f');

  EXPECT_EQ(Refreshed(map_).at('d'), image);
  fs::remove(image);
  EXPECT_FALSE(Refreshed(map_).contains('d'));
  EXPECT_EQ(map_.Links().at('g'), fixture_.Node("loop1"));

  // Another file at the card's path is another card, even for a drive list.
  const std::string other = fixture_.MakeImage("other.img", 1 << 20).string();
  ASSERT_TRUE(map_.AddCard(other, letter, error)) << error;
  fs::rename(fixture_.MakeImage("new.img", 1 << 20), other);
  ASSERT_TRUE(map_.RefreshForList(error)) << error;
  EXPECT_FALSE(map_.Links().contains(letter));
}

TEST_F(DriveMapTest, ALetterForOneRunEndsWithItsRun) {
  const std::string image = fixture_.MakeImage("card.img", 1 << 20).string();
  const std::string kept = fixture_.MakeImage("kept.img", 1 << 20).string();
  char keptLetter = 0;
  std::string error;
  ASSERT_TRUE(map_.AddCard(kept, keptLetter, error)) << error;

  struct Case {
    std::string path;
    bool forRun;
  };
  const Case cases[] = {
      {image, true},
      {kept, false},                  // a card with a kept letter uses it
      {fixture_.Node("sdb"), false},  // a removable disk is a drive anyway
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char letter = 0;
    bool forRun = !c.forRun;
    ASSERT_TRUE(map_.AddRunCard(c.path, letter, forRun, error)) << error;
    EXPECT_EQ(forRun, c.forRun);
    EXPECT_EQ(map_.Links().at(letter), c.path);
    if (forRun) {
      ASSERT_TRUE(map_.RemoveLetter(letter, error)) << error;
      EXPECT_FALSE(map_.Links().contains(letter));
    }
  }

  // A run that ended without taking its letter back (killed, say) loses it with the next refresh.
  const std::size_t before = map_.Links().size();
  const pid_t run = ::fork();
  if (run == 0) {
    char letter = 0;
    bool forRun = false;
    std::string childError;
    ::_exit(map_.AddRunCard(image, letter, forRun, childError) && forRun ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(map_.Links().size(), before + 1);
  const std::map<char, std::string> left = Refreshed(map_);
  for (const auto& link : left) EXPECT_NE(link.second, image);
  EXPECT_EQ(left.at(keptLetter), kept);
}

TEST_F(DriveMapTest, RefusesWhatCannotBeACardAndMapsNothingForIt) {
  fs::create_directories(fixture_.Root() / "folder");
  const std::pair<std::string, std::string> refusals[] = {
      {(fixture_.Root() / "missing.img").string(), "No such file"},
      {(fixture_.Root() / "folder").string(), "neither a card image file nor a block device"},
      {fixture_.Node("sdb1"), "partition"},
      {fixture_.Node("sda"), "not a removable disk"},
      {fixture_.Node("loop0"), "without a backing file"},
      {fixture_.Node("dm-0"), "mapped"},
      {fixture_.Node("sr0"), "optical"},
      {fixture_.Node("sdd"), "no medium"},
  };
  for (const auto& [path, reason] : refusals) {
    char letter = 0;
    std::string error;
    EXPECT_FALSE(map_.AddCard(path, letter, error)) << path;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  EXPECT_EQ(map_.Links().size(), 0u);
}

TEST_F(DriveMapTest, ReplacesWhatIsNotItsOwnLinkInItsPlace) {
  fs::create_directories(map_.Directory());
  ::chmod(map_.Directory().c_str(), 0700);
  std::ofstream(fs::path(map_.Directory()) / "d:") << "not a link";
  fs::create_symlink("/etc/passwd-gone", fs::path(map_.Directory()) / "e:");
  fs::create_symlink(fixture_.Node("sda"), fs::path(map_.Directory()) / "f:");  // a fixed disk
  fs::create_symlink("../card.img", fs::path(map_.Directory()) / "g:");
  fixture_.MakeImage("card.img", 1 << 20);
  // A card's file replaced by a link since it was mapped: the link leads elsewhere.
  fs::create_symlink(fixture_.Root() / "card.img", fixture_.Root() / "swapped.img");
  fs::create_symlink(fixture_.Root() / "swapped.img", fs::path(map_.Directory()) / "h:");
  const std::map<char, std::string> expected = {{'d', fixture_.Node("mmcblk0")}, {'e', fixture_.Node("sdb")}};
  EXPECT_EQ(Refreshed(map_), expected);
}

TEST_F(DriveMapTest, RefusesAMapDirectoryOthersMayWriteOrALinkInItsPlace) {
  fs::create_directories(map_.Directory());
  ::chmod(map_.Directory().c_str(), 0777);
  std::string error;
  EXPECT_FALSE(map_.Refresh(error));
  EXPECT_NE(error.find("writable by nobody else"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(map_.Directory()));

  // A folder above it that others may change: they could put another map in its place.
  ::chmod(map_.Directory().c_str(), 0700);
  ::chmod(fixture_.Root().c_str(), 0777);
  EXPECT_FALSE(map_.Refresh(error));
  EXPECT_TRUE(fs::is_empty(map_.Directory()));
  ::chmod(fixture_.Root().c_str(), 0700);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(fixture_.Root().c_str(), 65534, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(map_.Refresh(error));
    EXPECT_TRUE(fs::is_empty(map_.Directory()));
    ASSERT_EQ(::chown(fixture_.Root().c_str(), 0, static_cast<gid_t>(-1)), 0);
  }

  fs::remove(map_.Directory());
  fs::create_directories(fixture_.Root() / "elsewhere");
  fs::create_directory_symlink(fixture_.Root() / "elsewhere", map_.Directory());
  EXPECT_FALSE(map_.Refresh(error));
  EXPECT_TRUE(fs::is_empty(fixture_.Root() / "elsewhere"));
}

}  // namespace
}  // namespace cardwright::platform
