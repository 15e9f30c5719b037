// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/drives.h"
#include "cardwright/platform/udisks/udisks_client.h"

namespace cardwright::platform {

// The drives as a user below administrator level sees them: a user may not read the disks, so what
// lies on a card (file system, label, size of the volume) comes from udisks2, which has probed it.
// A disk udisks2 counts as the system's own is no drive. Image files are read as the Linux drives
// read them.
class UdisksDrives final : public Drives {
 public:
  UdisksDrives(Drives& files, DriveMap& map, UdisksClient& udisks)
      : files_(files), map_(map), udisks_(udisks) {}

  std::vector<std::string> LogicalDriveStrings() override;
  DriveType GetDriveType(const std::string& rootPath) override;
  bool QueryDosDevice(const std::string& drive, std::string& device) override;
  bool DiskTotalBytes(const std::string& rootPath, uint64_t& bytes) override;
  int VolumeInformation(const std::string& rootPath, std::string* label) override;
  bool MediumFacts(const std::string& rootPath, uint64_t& bytes, bool& readOnly) override {
    return files_.MediumFacts(rootPath, bytes, readOnly);
  }

 private:
  // The kernel name of the drive's disk; none for an image file or a drive without a link.
  std::optional<std::string> DiskOf(const std::string& rootPath) const;
  bool IsSystemDisk(const std::string& rootPath);
  // udisks2's description of the card's volume: its first partition, or the whole disk without one.
  std::optional<UdisksBlock> VolumeBlock(const std::string& disk);

  Drives& files_;
  DriveMap& map_;
  UdisksClient& udisks_;
};

}  // namespace cardwright::platform
