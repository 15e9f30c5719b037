// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cardwright/platform/block_devices.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright::platform {

// A block-device tree in a scratch folder, laid out as the kernel lays out sysfs: device folders
// under sys/devices, class/block links to them, a device node per disk (a plain file here), and the
// mountinfo and swaps files. The parents decide how a disk hangs (USB, MMC host, SATA, virtual).
class SysfsFixture {
 public:
  static constexpr const char* kUsbParent = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
  static constexpr const char* kMmcParent = "pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa";
  static constexpr const char* kSataParent = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";

  SysfsFixture() : root_(scratch_.Path()) {
    std::filesystem::create_directories(root_ / "sys/class/block");
    std::filesystem::create_directories(root_ / "dev");
    std::ofstream(root_ / "mountinfo").close();
    std::ofstream(root_ / "swaps") << "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
  }

  BlockDeviceRoots Roots() const {
    return BlockDeviceRoots{(root_ / "sys").string(), (root_ / "dev").string(), (root_ / "mountinfo").string(),
                            (root_ / "swaps").string()};
  }
  std::filesystem::path Root() const { return root_; }
  const testing::ScratchDir& Scratch() const { return scratch_; }
  std::string MapDirectory() const { return (root_ / "map").string(); }
  std::string Node(const std::string& name) const { return (root_ / "dev" / name).string(); }
  // A sparse file of that size in the fixture folder ("card.img", or "dev/sdb1" for a device's contents).
  std::filesystem::path MakeImage(const std::string& name, uint64_t bytes) const {
    return scratch_.MakeImage(name, bytes);
  }

  void AddUsbDisk(const std::string& name, const std::string& dev, uint64_t sectors) {
    AddDisk(name, dev, sectors, "0", kUsbParent, "0");
  }
  void AddSdCard(const std::string& name, const std::string& dev, uint64_t sectors) {
    AddDisk(name, dev, sectors, "0", kMmcParent, "SD");
  }
  void AddSataDisk(const std::string& name, const std::string& dev, uint64_t sectors, const std::string& removable) {
    AddDisk(name, dev, sectors, removable, kSataParent, "0");
  }
  void AddOpticalDrive(const std::string& name, const std::string& dev, uint64_t sectors) {
    AddDisk(name, dev, sectors, "1", kSataParent, "5");
  }
  void AddLoop(const std::string& name, const std::string& dev, uint64_t sectors, const std::string& backing) {
    const std::filesystem::path entry = AddDisk(name, dev, sectors, "0", "", "");
    if (!backing.empty()) Write(entry / "loop/backing_file", backing);
  }
  void AddMapped(const std::string& name, const std::string& dev, uint64_t sectors) {
    const std::filesystem::path entry = AddDisk(name, dev, sectors, "0", "", "");
    Write(entry / "dm/name", "vg-home");
  }
  void AddPartition(const std::string& disk, const std::string& name, int number, const std::string& dev,
                    uint64_t sectors) {
    const std::filesystem::path entry = std::filesystem::canonical(root_ / "sys/class/block" / disk) / name;
    Write(entry / "dev", dev);
    Write(entry / "size", std::to_string(sectors));
    Write(entry / "partition", std::to_string(number));
    std::filesystem::create_directories(entry / "holders");
    Link(entry, name);
  }
  // `holder` (a device-mapper or RAID device) is stacked on `member`.
  void AddHolder(const std::string& member, const std::string& holder) {
    const std::filesystem::path holders = std::filesystem::canonical(root_ / "sys/class/block" / member) / "holders";
    std::filesystem::create_directory_symlink(std::filesystem::canonical(root_ / "sys/class/block" / holder),
                                              holders / holder);
  }
  void Remove(const std::string& name) {
    std::filesystem::remove_all(std::filesystem::canonical(root_ / "sys/class/block" / name));
    std::filesystem::remove(root_ / "sys/class/block" / name);
    std::filesystem::remove(root_ / "dev" / name);
  }
  void SetSize(const std::string& name, uint64_t sectors) {
    Write(std::filesystem::canonical(root_ / "sys/class/block" / name) / "size", std::to_string(sectors));
  }
  // A file of the disk's sysfs folder, such as "device/cid" (an SD card's register) or "loop/dio".
  void SetAttribute(const std::string& name, const std::string& attribute, const std::string& text) {
    Write(std::filesystem::canonical(root_ / "sys/class/block" / name) / attribute, text);
  }
  void Mount(const std::string& dev, const std::string& mountPoint, const std::string& source) {
    std::ofstream(root_ / "mountinfo", std::ios::app)
        << ++mountId_ << " 1 " << dev << " / " << mountPoint << " rw,relatime shared:1 - vfat " << source << " rw\n";
  }
  void AddSwap(const std::string& path) {
    std::ofstream(root_ / "swaps", std::ios::app) << path << "\tpartition\t1048572\t0\t-2\n";
  }

 private:
  std::filesystem::path AddDisk(const std::string& name, const std::string& dev, uint64_t sectors,
                                const std::string& removable, const std::string& parent, const std::string& type) {
    // Each disk has a device of its own, as each SCSI or MMC device has.
    const std::filesystem::path parentDir =
        root_ / "sys/devices" / (parent.empty() ? std::string("virtual") : parent + "/" + name + "-device");
    const std::filesystem::path entry = parentDir / "block" / name;
    Write(entry / "dev", dev);
    Write(entry / "size", std::to_string(sectors));
    Write(entry / "removable", removable);
    std::filesystem::create_directories(entry / "holders");
    if (!parent.empty()) {
      Write(parentDir / "type", type);
      std::filesystem::create_directory_symlink("../..", entry / "device");
    }
    Link(entry, name);
    return entry;
  }
  void Link(const std::filesystem::path& entry, const std::string& name) {
    std::filesystem::create_directory_symlink(entry, root_ / "sys/class/block" / name);
    std::ofstream(root_ / "dev" / name).close();
  }
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }

  testing::ScratchDir scratch_;
  std::filesystem::path root_;
  int mountId_ = 20;
};

}  // namespace cardwright::platform
