// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cardwright/platform/drives.h"

namespace cardwright::platform {

// A drive table for tests, for what this machine cannot show: a floppy, a CD or fixed drive under a
// letter, a volume larger than 2 TB, a missing medium. Answers as scripted and records every call.
class FakeDrives final : public Drives {
 public:
  struct Drive {
    DriveType type = DriveType::Removable;
    std::string device = "/dev/sdb";
    std::optional<uint64_t> totalBytes;  // the size of a mounted file system; none when unmounted
    int volumeError = 0;                 // what VolumeInformation answers
    std::string label;
    uint64_t mediumBytes = 0;  // what MediumFacts tells; 0: it cannot tell
    bool readOnly = false;
  };

  std::map<char, Drive> drives;  // by upper-case letter
  std::vector<std::string> calls;

  std::vector<std::string> LogicalDriveStrings() override {
    calls.emplace_back("LogicalDriveStrings");
    std::vector<std::string> roots;
    for (const auto& drive : drives) roots.push_back(std::string(1, drive.first) + ":\\");
    return roots;
  }

  DriveType GetDriveType(const std::string& rootPath) override {
    calls.push_back("GetDriveType " + rootPath);
    const Drive* drive = Find(rootPath);
    return drive != nullptr ? drive->type : DriveType::NoRootDir;
  }

  bool QueryDosDevice(const std::string& drive, std::string& device) override {
    calls.push_back("QueryDosDevice " + drive);
    const Drive* found = Find(drive);
    if (found == nullptr) return false;
    device = found->device;
    return true;
  }

  bool DiskTotalBytes(const std::string& rootPath, uint64_t& bytes) override {
    calls.push_back("DiskTotalBytes " + rootPath);
    const Drive* drive = Find(rootPath);
    if (drive == nullptr || !drive->totalBytes) return false;
    bytes = *drive->totalBytes;
    return true;
  }

  int VolumeInformation(const std::string& rootPath, std::string* label) override {
    calls.push_back("VolumeInformation " + rootPath);
    const Drive* drive = Find(rootPath);
    if (drive == nullptr) return kErrorInvalidDrive;
    if (drive->volumeError == 0 && label != nullptr) *label = drive->label;
    return drive->volumeError;
  }

  bool MediumFacts(const std::string& rootPath, uint64_t& bytes, bool& readOnly) override {
    calls.push_back("MediumFacts " + rootPath);
    const Drive* drive = Find(rootPath);
    if (drive == nullptr || drive->mediumBytes == 0) return false;
    bytes = drive->mediumBytes;
    readOnly = drive->readOnly;
    return true;
  }

 private:
  Drive* Find(const std::string& path) {
    if (path.empty()) return nullptr;
    const auto found = drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
    return found == drives.end() ? nullptr : &found->second;
  }
};

}  // namespace cardwright::platform
