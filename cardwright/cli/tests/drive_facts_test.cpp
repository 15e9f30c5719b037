// SPDX-License-Identifier: GPL-3.0-or-later
// What the listing and the speed test learn of a drive from sysfs, over a fixture tree laid out as the
// kernel lays it out: the registers of a card on an MMC host, a card reader on USB, loop devices.
#include "cardwright/format/drive_facts.h"

#include <gtest/gtest.h>

#include "cardwright/cli/list_command.h"
#include "cardwright/cli/register_report.h"
#include "cardwright/cli/speed_command.h"
#include "cardwright/platform/tests/sysfs_fixture.h"

namespace cardwright::cli {
namespace {

using platform::BlockDevices;
using platform::SysfsFixture;

constexpr uint64_t kSdhcSectors = 15'523'840;  // 8 GB, as the CSD below says
const char* const kCid = "035344534c3332478018a3f0c301295d";
const char* const kSdhcCsd = "400e00325b5900003b377f800a404000";
const char* const kSdxcCsd = "400e00325b590001dbd37f800a404000";  // 64 GB
const char* const kScr = "0235848300000000";
// Class 10, U3, V30, A2, allocation units of 4 MiB; the last nine words are the maker's.
const std::string kSsr = std::string("80000000" "05000000" "04009000" "0109391e" "00080000" "00020000" "02000000") +
                         std::string(9 * 8, '0');

void AddRegisters(SysfsFixture& sysfs, const std::string& name, const std::string& csd) {
  sysfs.SetAttribute(name, "device/cid", kCid);
  sysfs.SetAttribute(name, "device/csd", csd);
  sysfs.SetAttribute(name, "device/scr", kScr);
  sysfs.SetAttribute(name, "device/ssr", kSsr);
}

DriveFacts Facts(const SysfsFixture& sysfs, const std::string& name) {
  DriveFacts facts;
  ReadDiskFacts(BlockDevices(sysfs.Roots()), name, facts);
  return facts;
}

TEST(DriveFacts, ACardOnAnMmcHostShowsItsRegisters) {
  SysfsFixture sysfs;
  sysfs.AddSdCard("mmcblk0", "179:0", kSdhcSectors);
  AddRegisters(sysfs, "mmcblk0", kSdhcCsd);
  const DriveFacts facts = Facts(sysfs, "mmcblk0");
  EXPECT_FALSE(facts.usb);

  const nlohmann::json drive = DriveJson("E:", facts, CardSizeView{});
  const nlohmann::json& registers = drive["registers"];
  EXPECT_EQ(registers["cid"]["productName"], "SL32G");
  EXPECT_EQ(registers["cid"]["manufactured"], "2018-09");
  EXPECT_EQ(registers["csd"]["capacityBytes"], kSdhcSectors * 512);
  EXPECT_EQ(registers["csd"]["capacityMatchesDevice"], true);
  EXPECT_EQ(registers["scr"]["specVersion"], "6.x");
  EXPECT_EQ(registers["status"]["speedClass"], 10);
  EXPECT_EQ(registers["status"]["applicationClass"], 2);
  EXPECT_EQ(registers["status"]["auBytes"], 4u << 20);
  const std::string text = RegistersText(facts.registers, facts.bytes);
  EXPECT_NE(text.find("classes C10 U3 V30 A2, allocation unit 4 MiB"), std::string::npos) << text;
  EXPECT_NE(text.find("as the device reports"), std::string::npos) << text;
}

// A card whose CSD claims more than the device holds: the listing and the report say what it means.
TEST(DriveFacts, ACsdCapacityOtherThanTheDevicesIsCalledOut) {
  SysfsFixture sysfs;
  sysfs.AddSdCard("mmcblk0", "179:0", kSdhcSectors);
  AddRegisters(sysfs, "mmcblk0", kSdxcCsd);
  const DriveFacts facts = Facts(sysfs, "mmcblk0");
  EXPECT_EQ(DriveJson("E:", facts, CardSizeView{})["registers"]["csd"]["capacityMatchesDevice"], false);
  EXPECT_NE(RegistersText(facts.registers, facts.bytes).find("63,864,569,856 bytes, but the device reports "
                                                             "7,948,206,080 bytes: a strong sign of a fake card"),
            std::string::npos);
}

// A USB reader's own files are no card's registers; its figures are the reader's as much as the card's.
TEST(DriveFacts, AReaderOnUsbShowsNoRegisters) {
  SysfsFixture sysfs;
  sysfs.AddUsbDisk("sdb", "8:16", kSdhcSectors);
  AddRegisters(sysfs, "sdb", kSdhcCsd);
  const DriveFacts facts = Facts(sysfs, "sdb");
  EXPECT_TRUE(facts.usb);
  EXPECT_TRUE(facts.registers.Empty());
  EXPECT_TRUE(DriveJson("E:", facts, CardSizeView{})["registers"].is_null());
}

TEST(DriveFacts, OnlyBlockDevicesPastThePageCacheAreTimed) {
  SysfsFixture sysfs;
  sysfs.AddLoop("loop0", "7:0", 2'097'152, "/srv/card.img");
  sysfs.SetAttribute("loop0", "loop/dio", "0");
  DriveFacts loop = Facts(sysfs, "loop0");
  loop.path = "/dev/loop0";
  loop.blockDevice = true;
  EXPECT_NE(SpeedTargetRefusal(loop).find("losetup --direct-io=on"), std::string::npos);
  sysfs.SetAttribute("loop0", "loop/dio", "1");
  DriveFacts direct = Facts(sysfs, "loop0");
  direct.blockDevice = true;
  EXPECT_EQ(SpeedTargetRefusal(direct), "");
  EXPECT_NE(SpeedTargetRefusal(DriveFacts{}).find("not an image file"), std::string::npos);
}

// What the window's drive list and questions show beside a letter, and every size the program prints
// for people: decimal units, cut to one decimal, never rounded up.
TEST(DriveFacts, AnEntryNamesTheModelOrFileAndTheSize) {
  const struct {
    uint64_t bytes;
    const char* shown;
  } sizes[] = {{0, "0 bytes"},
               {999, "999 bytes"},
               {1000, "1.0 kB"},
               {999'999, "999.9 kB"},
               {67'108'864, "67.1 MB"},
               {999'950'000, "999.9 MB"},
               {uint64_t{16'777'216} * 512, "8.5 GB"},
               {31'914'983'424, "31.9 GB"},
               {63'999'999'999, "63.9 GB"},
               {64'000'000'000, "64.0 GB"},
               {2'000'000'000'000, "2.0 TB"},
               {UINT64_MAX, "18446.7 PB"}};
  for (const auto& size : sizes) EXPECT_EQ(ShortSize(size.bytes), size.shown) << size.bytes;

  SysfsFixture sysfs;
  sysfs.AddUsbDisk("sdb", "8:16", 62'333'952);
  sysfs.SetAttribute("sdb", "device/model", "SD Reader       ");
  DriveFacts reader = Facts(sysfs, "sdb");
  reader.path = "/dev/sdb";
  reader.mountPoints = {"/media/nobody/CARD"};
  EXPECT_EQ(DriveEntry("E:", reader), "E:  SD Reader 31.9 GB");
  EXPECT_EQ(DriveSummary("E:", reader), "E:  SD Reader 31.9 GB\n/dev/sdb\n/media/nobody/CARD");

  DriveFacts image;
  image.path = "/home/nobody/card.img";
  image.bytes = 67'108'864;
  EXPECT_EQ(DriveEntry("D:", image), "D:  card.img 67.1 MB");
  EXPECT_EQ(DriveEntry("F:", DriveFacts{}), "F:");
  EXPECT_EQ(DriveSummary("F:", DriveFacts{}), "F:");
}

}  // namespace
}  // namespace cardwright::cli
