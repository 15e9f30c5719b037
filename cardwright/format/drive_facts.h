// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardwright/engine/sd_registers.h"
#include "cardwright/platform/block_devices.h"
#include "cardwright/platform/drives.h"

namespace cardwright {

// What a user recognises a drive by, beside its letter: the device or image path, the maker's model
// name, its size, and where its file systems are mounted; and how the card is reached.
struct DriveFacts {
  std::string path;
  std::string model;  // empty for an image file, or when the device names none
  uint64_t bytes = 0;
  std::vector<std::string> mountPoints;
  bool blockDevice = false;
  bool usb = false;                  // through a USB card reader
  bool loopWithoutDirectIo = false;  // a loop device that reaches its file through the page cache
  SdRegisters registers;             // where the kernel shows them: for a card on an MMC host
};

// Reads the facts of a drive map target (a whole-disk block device or an image file); what cannot be
// read stays empty.
DriveFacts ReadDriveFacts(const platform::BlockDevices& devices, const std::string& path);

// The facts sysfs holds of the disk of that kernel name: size, model, mounts, bus and registers.
void ReadDiskFacts(const platform::BlockDevices& devices, const std::string& name, DriveFacts& facts);

// "/dev/sdb, Card Reader, 31,914,983,424 bytes, mounted on /media/card": the target named in a question.
std::string DescribeDrive(const DriveFacts& facts);

// "31.9 GB": a size in decimal units with one decimal, cut rather than rounded, as every size the
// program prints for people; "512 bytes" below a kilobyte.
std::string ShortSize(uint64_t bytes);

// "SD Reader 31.9 GB": what a drive list shows after a letter; an image file or a device without a
// model is named by its file name. Empty for the facts of no target.
std::string DriveTitle(const DriveFacts& facts);

// "E:  SD Reader 31.9 GB", or the bare letter when nothing is known of its target.
std::string DriveEntry(const std::string& drive, const DriveFacts& facts);

// The drive named in the window's questions, in words no language needs: its entry, then the device or
// image path, then each mount point, a line each.
std::string DriveSummary(const std::string& drive, const DriveFacts& facts);

// The facts of the drive behind a letter ("E:"), through the drive list's own map; empty facts when the
// letter names nothing.
DriveFacts ReadFactsOfDrive(platform::Drives& drives, const std::string& drive);

// "/dev/sdb: Permission denied" when the system refuses to open the drive's target for reading (or
// writing), so a failed open tells why; empty when it opens.
std::string SystemReason(const std::string& path, bool forWriting);

}  // namespace cardwright
