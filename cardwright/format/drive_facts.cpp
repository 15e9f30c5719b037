// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/drive_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <iterator>
#include <optional>

#include "cardwright/format/result_report.h"
#include "cardwright/platform/system_mounts.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright {
namespace {

// Collects what identifies a drive from stat and sysfs and turns it into the text that questions
// and drive lists show. ReadFactsOfDrive resolves a letter to a path, ReadDriveFacts tells block
// devices from files, and ReadDiskFacts fills in the rest for a disk. A failed lookup leaves
// fields at their defaults, so the text builders test for an empty path or model. DriveSummary
// extends DriveEntry, which extends DriveTitle.
std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  // An unopened file, an empty line and a line of blanks alone all give npos here, and so an empty
  // result.
  const std::size_t end = line.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}  // namespace

DriveFacts ReadDriveFacts(const platform::BlockDevices& devices, const std::string& path) {
  DriveFacts facts;
  // Set before the stat, so a target that cannot be reached is still named, with a size of 0.
  facts.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return facts;
  if (!S_ISBLK(info.st_mode)) {
    facts.bytes = static_cast<uint64_t>(info.st_size);
    return facts;
  }
  facts.blockDevice = true;
  // st_rdev is the device the node stands for; st_dev would be the file system the node lies on.
  const std::optional<std::string> found = devices.NameOfDevNumber(info.st_rdev);
  if (found) ReadDiskFacts(devices, *found, facts);
  return facts;
}

void ReadDiskFacts(const platform::BlockDevices& devices, const std::string& name, DriveFacts& facts) {
  // 62,333,952 sectors give 31,914,983,424 bytes.
  facts.bytes = devices.SizeSectors(name) * 512;
  facts.model = FirstLine(devices.Roots().sys + "/class/block/" + name + "/device/model");
  for (const platform::MountEntry& mount : platform::MountsFromDisk(devices, name)) {
    facts.mountPoints.push_back(mount.mountPoint);
  }
  facts.usb = devices.OnUsb(name);
  facts.loopWithoutDirectIo = devices.IsLoop(name) && !devices.LoopUsesDirectIo(name);
  // A register that cannot be read reaches the decoder as empty text, so the other three keep
  // their places.
  const auto text = [&](const char* which) { return devices.SdRegister(name, which).value_or(""); };
  facts.registers = DecodeSdRegisters({text("cid"), text("csd"), text("scr"), text("ssr")});
}

std::string SystemReason(const std::string& path, bool forWriting) {
  // Trying the open also catches a missing node or a read-only medium. Without O_CREAT a missing
  // path fails and no file is made.
  const platform::UniqueFd fd(::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC));
  if (!fd.Valid()) return path + ": " + std::strerror(errno);
  return {};
}

std::string DescribeDrive(const DriveFacts& facts) {
  std::string text = facts.path;
  if (!facts.model.empty()) text += ", " + facts.model;
  text += ", " + GroupedDigits(facts.bytes) + " bytes";
  for (std::size_t i = 0; i < facts.mountPoints.size(); ++i) {
    text += (i == 0 ? ", mounted on " : " and ") + facts.mountPoints[i];
  }
  return text;
}

std::string ShortSize(uint64_t bytes) {
  static constexpr struct {
    uint64_t unit;
    const char* name;
  } kUnits[] = {{1'000'000'000'000'000, "PB"},
                {1'000'000'000'000, "TB"},
                {1'000'000'000, "GB"},
                {1'000'000, "MB"},
                {1'000, "kB"}};
  // The largest unit comes first, so the first one that fits is the right one.
  for (const auto& u : kUnits) {
    if (bytes < u.unit) continue;
    // Cut, never rounded up: a card is not promised more than it has. Tenths of the unit, so the
    // product cannot overflow for any size a disk reports.
    const uint64_t tenths = bytes / (u.unit / 10);
    // 31,914,983,424 bytes are 319 tenths of a GB, shown as 31.9 GB; 999,999 bytes stay at 999.9
    // kB.
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + u.name;
  }
  return std::to_string(bytes) + " bytes";
}

std::string DriveTitle(const DriveFacts& facts) {
  if (facts.path.empty()) return {};
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  const std::string name = !facts.model.empty() ? facts.model : facts.path.substr(facts.path.find_last_of('/') + 1);
  return name.empty() ? ShortSize(facts.bytes) : name + " " + ShortSize(facts.bytes);
}

std::string DriveEntry(const std::string& drive, const DriveFacts& facts) {
  const std::string title = DriveTitle(facts);
  return title.empty() ? drive : drive + "  " + title;
}

std::string DriveSummary(const std::string& drive, const DriveFacts& facts) {
  std::string text = DriveEntry(drive, facts);
  if (!facts.path.empty()) text += "\n" + facts.path;
  for (const std::string& mountPoint : facts.mountPoints) text += "\n" + mountPoint;
  return text;
}

DriveFacts ReadFactsOfDrive(platform::Drives& drives, const std::string& drive) {
  std::string device;
  // The empty path of these facts makes DriveTitle empty, and DriveEntry then shows the bare
  // letter.
  if (!drives.QueryDosDevice(drive, device)) return {};
  return ReadDriveFacts(platform::BlockDevices{platform::BlockDeviceRoots{}}, device);
}

}  // namespace cardwright
