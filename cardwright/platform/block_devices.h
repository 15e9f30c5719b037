// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cardwright::platform {

// Where the facts about block devices are read. Tests point these at a fixture tree.
struct BlockDeviceRoots {
  std::string sys = "/sys";
  std::string dev = "/dev";
  std::string mountInfo = "/proc/self/mountinfo";
  std::string swaps = "/proc/swaps";
};

// The system's block devices as sysfs describes them, addressed by kernel name ("sdb", "mmcblk0p1").
class BlockDevices {
 public:
  explicit BlockDevices(BlockDeviceRoots roots) : roots_(std::move(roots)) {}

  const BlockDeviceRoots& Roots() const { return roots_; }

  // Every block device, partitions included, sorted by name.
  std::vector<std::string> Names() const;
  bool Exists(const std::string& name) const;
  bool IsPartition(const std::string& name) const;
  // The disk's partitions in partition-number order.
  std::vector<std::string> PartitionsOf(const std::string& disk) const;
  // The size in 512-byte sectors; 0 when there is no medium.
  uint64_t SizeSectors(const std::string& name) const;
  // The number the kernel gives each medium a disk holds, counting up as media come (and as a loop
  // device is attached again); 0 where the kernel gives none.
  uint64_t DiskSequence(const std::string& name) const;
  // The disk says it is removable, is an SD card on an MMC host, or hangs on USB.
  bool IsRemovable(const std::string& name) const;
  bool IsOptical(const std::string& name) const;
  // The kernel refuses writes to it (sysfs "ro").
  bool IsReadOnly(const std::string& name) const;
  // The disk hangs on USB: a card in it is reached through a card reader.
  bool OnUsb(const std::string& name) const;
  // The text of an SD card's register ("cid", "csd", "scr" or "ssr") as the kernel shows it for a card
  // on an MMC host; nothing for any other disk.
  std::optional<std::string> SdRegister(const std::string& name, const std::string& which) const;
  bool IsMappedOrRaid(const std::string& name) const;
  bool IsLoop(const std::string& name) const;
  bool HasBackingFile(const std::string& name) const;
  // The path of a loop device's backing file as the kernel names it; none for another device.
  std::optional<std::string> BackingFile(const std::string& name) const;
  // The loop device reads and writes a regular file, not a disk or another device.
  bool IsBackedByRegularFile(const std::string& name) const;
  // The loop device reads and writes its backing file with direct I/O, past the page cache.
  bool LoopUsesDirectIo(const std::string& name) const;

  // The disk, its partitions and whatever is stacked on them (device mapper, RAID), by kernel name.
  std::vector<std::string> Family(const std::string& disk) const;
  // "major:minor", as mountinfo writes it.
  std::string DevNumber(const std::string& name) const;
  // The device node under the /dev root.
  std::string DevicePath(const std::string& name) const { return roots_.dev + "/" + name; }

  // The kernel name behind a device path: a path under /dev (read below the /dev root, links
  // followed) names the node it leads to.
  std::string NameOfPath(const std::string& path) const;
  std::optional<std::string> NameOfDevNumber(dev_t number) const;

 private:
  std::string Entry(const std::string& name) const { return roots_.sys + "/class/block/" + name; }
  std::optional<std::string> Attribute(const std::string& name, const std::string& attribute) const;
  bool IsSdCardOnMmcHost(const std::string& name) const;

  BlockDeviceRoots roots_;
};

}  // namespace cardwright::platform
