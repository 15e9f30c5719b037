// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/drives.h"
#include "cardwright/platform/volume_probe.h"

namespace cardwright::platform {

// The drives of the drive map. Every mapped drive is removable; a letter without a link has no
// root directory. Volume queries read the card's first partition, or the whole medium when it has
// no partition devices (an image: the partition its partition table names). A volume is probed once
// per listing of the drives: the answer serves every later question until the drives are listed
// again or the medium's node shows a change, so the one-second poll opens no card that stays as it was.
class LinuxDrives final : public Drives {
 public:
  explicit LinuxDrives(DriveMap& map) : map_(map) {}

  // Refreshes the map first, so the answer holds the disks present now; every volume is probed anew.
  std::vector<std::string> LogicalDriveStrings() override;
  DriveType GetDriveType(const std::string& rootPath) override;
  bool QueryDosDevice(const std::string& drive, std::string& device) override;
  // The size of the first file system mounted from the card, else the size of the card's volume when
  // it holds a file system the system knows; false otherwise.
  [[nodiscard]] bool DiskTotalBytes(const std::string& rootPath, uint64_t& bytes) override;
  [[nodiscard]] int VolumeInformation(const std::string& rootPath, std::string* label) override;
  // From sysfs for a block device, from the file's own size and rights for an image.
  [[nodiscard]] bool MediumFacts(const std::string& rootPath, uint64_t& bytes, bool& readOnly) override;

 private:
  // The node a volume is read through and the medium's size; partition: the node is the volume itself.
  struct MediumNode {
    std::string path;
    uint64_t bytes = 0;
    bool partition = false;
  };
  // What a stat of the node shows of the medium; a probe holds while this stays the same.
  struct MediumStamp {
    std::string path;
    uint64_t bytes = 0;
    dev_t device = 0;
    ino_t inode = 0;
    dev_t deviceNumber = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;
    bool operator==(const MediumStamp&) const = default;
  };
  struct ProbedVolume {
    MediumStamp stamp;
    VolumeLocation where;
    VolumeProbe probe;
  };

  std::optional<std::string> TargetOf(const std::string& rootPath) const;
  // 0 and the node that holds the drive's volume, or kErrorNotReady / another system error.
  int FindMediumNode(const std::string& target, MediumNode& node) const;
  // 0 with where the drive's volume lies and what its probe found, opening the card at most once;
  // else kErrorNotReady or another system error.
  int ExamineVolume(const std::string& target, ProbedVolume& volume);

  DriveMap& map_;
  std::map<std::string, ProbedVolume> probed_;  // by drive target
};

}  // namespace cardwright::platform
