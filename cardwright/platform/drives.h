// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cardwright::platform {

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

// System errors of the volume queries, with the values the drive list compares against.
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidDrive = 15;         // no such drive
inline constexpr int kErrorNotReady = 21;             // a drive without a medium
inline constexpr int kErrorReadFault = 30;            // the medium could not be read
inline constexpr int kErrorUnrecognizedVolume = 1005;  // no file system the system knows

// The system's drives as the drive list sees them. A root path is a drive letter, a colon and a
// backslash ("E:\"); strings are UTF-8.
class Drives {
 public:
  virtual ~Drives() = default;

  // The root paths of all drives, from A: to Z:.
  virtual std::vector<std::string> LogicalDriveStrings() = 0;
  virtual DriveType GetDriveType(const std::string& rootPath) = 0;
  // The device behind "E:" (letter and colon); false when there is none.
  virtual bool QueryDosDevice(const std::string& drive, std::string& device) = 0;
  // Total bytes of the file system mounted from the drive; false when none is mounted.
  [[nodiscard]] virtual bool DiskTotalBytes(const std::string& rootPath, uint64_t& bytes) = 0;
  // 0 and the label, or a system error (kErrorNotReady when there is no medium).
  [[nodiscard]] virtual int VolumeInformation(const std::string& rootPath, std::string* label) = 0;
  // The size of the medium behind the drive and whether it is read-only, as the system tells them
  // without the card being opened; false when it cannot tell (no medium, nothing mapped).
  [[nodiscard]] virtual bool MediumFacts(const std::string& rootPath, uint64_t& bytes, bool& readOnly) = 0;
};

}  // namespace cardwright::platform
