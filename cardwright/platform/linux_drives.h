#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/drives.h"
#include "cardwright/platform/volume_probe.h"

namespace cardwright::platform {

// The drives of the drive map. Every mapped drive is removable; a letter without a link has no
// root directory. Volume queries read the card's first partition, or the whole medium when it has
// no partition devices (an image: the partition its partition table names).
class LinuxDrives final : public Drives {
 public:
  explicit LinuxDrives(DriveMap& map) : map_(map) {}

  // Refreshes the map first, so the answer holds the disks present now.
  std::vector<std::string> LogicalDriveStrings() override;
  DriveType GetDriveType(const std::string& rootPath) override;
  bool QueryDosDevice(const std::string& drive, std::string& device) override;
  // The size of the first file system mounted from the card, else the size of the card's volume when
  // it holds a file system the system knows; false otherwise.
  bool DiskTotalBytes(const std::string& rootPath, uint64_t& bytes) override;
  int VolumeInformation(const std::string& rootPath, std::string* label) override;
  // Runs fatlabel or exfatlabel on a volume that starts its device (a partition device, or a card
  // without a partition table), and mlabel on a FAT volume inside its device or image. false for
  // an exFAT volume inside one (the format has written its label already), for a card with a file
  // system mounted, and where the tool fails.
  bool SetVolumeLabel(const std::string& rootPath, const std::string& label) override;

 private:
  std::optional<std::string> TargetOf(const std::string& rootPath) const;
  // 0 and where the drive's volume lies, or kErrorNotReady / another system error.
  int LocateVolume(const std::string& target, VolumeLocation& where) const;

  DriveMap& map_;
};

}  // namespace cardwright::platform
