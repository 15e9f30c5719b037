// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/drive_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <optional>

#include "cardwright/format/result_report.h"
#include "cardwright/platform/system_mounts.h"

namespace cardwright::cli {
namespace {

// Gathers what tells a drive apart and puts it into words. ReadDriveFacts stats the path: an
// ordinary file gets only its size, while a block device is looked up by number and passed to
// ReadDiskFacts, which fills the same DriveFacts. DescribeDrive then makes one line of them.
// SystemReason stands apart and learns its answer by trying to open the path.
std::string FirstLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  const std::size_t end = line.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}  // namespace

DriveFacts ReadDriveFacts(const platform::BlockDevices& devices, const std::string& path) {
  DriveFacts facts;
  facts.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return facts;
  if (!S_ISBLK(info.st_mode)) {
    facts.bytes = static_cast<uint64_t>(info.st_size);
    return facts;
  }
  facts.blockDevice = true;
  // stat follows links, so a link to a device is found by its number, whatever the path is called.
  // Without a match, blockDevice is true but the size stays 0.
  const std::optional<std::string> found = devices.NameOfDevNumber(info.st_rdev);
  if (found) ReadDiskFacts(devices, *found, facts);
  return facts;
}

void ReadDiskFacts(const platform::BlockDevices& devices, const std::string& name, DriveFacts& facts) {
  facts.bytes = devices.SizeSectors(name) * 512;
  facts.model = FirstLine(devices.Roots().sys + "/class/block/" + name + "/device/model");
  for (const platform::MountEntry& mount : platform::MountsFromDisk(devices, name)) {
    facts.mountPoints.push_back(mount.mountPoint);
  }
  facts.usb = devices.OnUsb(name);
  facts.loopWithoutDirectIo = devices.IsLoop(name) && !devices.LoopUsesDirectIo(name);
  // A register that can't be read becomes empty text, so the decoder is still given all four.
  const auto text = [&](const char* which) { return devices.SdRegister(name, which).value_or(""); };
  facts.registers = DecodeSdRegisters({text("cid"), text("csd"), text("scr"), text("ssr")});
}

// With forWriting it asks for reading and writing together. The descriptor is closed at once, so
// success says nothing about a later open.
std::string SystemReason(const std::string& path, bool forWriting) {
  const int fd = ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

std::string DescribeDrive(const DriveFacts& facts) {
  std::string text = facts.path;
  if (!facts.model.empty()) text += ", " + facts.model;
  text += ", " + GroupedDigits(facts.bytes) + " bytes";
  // Two mounts give ", mounted on /a and /b"; none adds nothing.
  for (std::size_t i = 0; i < facts.mountPoints.size(); ++i) {
    text += (i == 0 ? ", mounted on " : " and ") + facts.mountPoints[i];
  }
  return text;
}

}  // namespace cardwright::cli
