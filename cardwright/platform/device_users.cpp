// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/device_users.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

namespace cardwright::platform {
namespace {

// What a process's link leads to: the file system it lies on, its type, and the device it is.
struct Target {
  dev_t fileSystem = 0;
  mode_t mode = 0;
  dev_t device = 0;
};
using Uses = std::function<bool(const Target&)>;

bool IsProcessFolder(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

std::string Described(const std::filesystem::path& process) {
  std::ifstream comm(process / "comm");
  std::string name;
  std::getline(comm, name);
  return process.filename().string() + " (" + name + ")";
}

// Cached attributes only: a file on a file system that stalls must not stall the question.
bool LinkUses(const std::filesystem::path& link, const Uses& uses) {
  struct statx target {};
  if (::statx(AT_FDCWD, link.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &target) != 0) return false;
  return uses(Target{makedev(target.stx_dev_major, target.stx_dev_minor), target.stx_mode,
                     makedev(target.stx_rdev_major, target.stx_rdev_minor)});
}

bool AnyOpenFileUses(const std::filesystem::path& process, const Uses& uses) {
  std::error_code error;
  const std::filesystem::directory_iterator end;
  for (std::filesystem::directory_iterator it(process / "fd", error); !error && it != end; it.increment(error)) {
    if (LinkUses(it->path(), uses)) return true;
  }
  return false;
}

bool AnyMappingOn(const std::filesystem::path& process, dev_t fileSystem) {
  std::ifstream maps(process / "maps");
  std::string line;
  while (std::getline(maps, line)) {
    // "address permissions offset device inode path", the device as hexadecimal "major:minor".
    std::istringstream fields(line);
    std::string address, permissions, offset, device;
    if (!(fields >> address >> permissions >> offset >> device)) continue;
    const std::size_t colon = device.find(':');
    if (colon == std::string::npos) continue;
    const auto majorNumber = static_cast<unsigned>(std::strtoul(device.substr(0, colon).c_str(), nullptr, 16));
    const auto minorNumber = static_cast<unsigned>(std::strtoul(device.substr(colon + 1).c_str(), nullptr, 16));
    if (makedev(majorNumber, minorNumber) == fileSystem) return true;
  }
  return false;
}

std::vector<std::string> ProcessesWhere(const std::function<bool(const std::filesystem::path&)>& uses) {
  std::vector<std::string> found;
  const std::string self = std::to_string(::getpid());
  std::error_code error;
  const std::filesystem::directory_iterator end;
  for (std::filesystem::directory_iterator it("/proc", error); !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsProcessFolder(name) || name == self) continue;
    if (uses(it->path())) found.push_back(Described(it->path()));
  }
  return found;
}

}  // namespace

std::vector<std::string> ProcessesOnFileSystem(dev_t fileSystem) {
  const Uses onIt = [fileSystem](const Target& target) { return target.fileSystem == fileSystem; };
  return ProcessesWhere([&](const std::filesystem::path& process) {
    return LinkUses(process / "cwd", onIt) || LinkUses(process / "root", onIt) || AnyOpenFileUses(process, onIt) ||
           AnyMappingOn(process, fileSystem);
  });
}

std::vector<std::string> ProcessesHoldingDevice(dev_t device) {
  const Uses opens = [device](const Target& target) { return S_ISBLK(target.mode) && target.device == device; };
  return ProcessesWhere([&](const std::filesystem::path& process) { return AnyOpenFileUses(process, opens); });
}

}  // namespace cardwright::platform
