// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardwright/engine/sd_registers.h"
#include "cardwright/platform/block_devices.h"

namespace cardwright::cli {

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

// "/dev/sdb: Permission denied" when the system refuses to open the drive's target for reading (or
// writing), so a failed open tells why; empty when it opens.
std::string SystemReason(const std::string& path, bool forWriting);

}  // namespace cardwright::cli
