// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "cardwright/platform/system_mounts.h"
#include "cardwright/platform/unique_fd.h"
#include "sdhost/drive_map_access.h"

namespace cardwright::platform {
namespace {

constexpr uint64_t kSectorBytes = 512;

}  // namespace

std::vector<std::string> LinuxDrives::LogicalDriveStrings() {
  probed_.clear();
  std::string ignored;  // an unusable map leaves the links as they are; they are listed as they stand
  map_.RefreshForList(ignored);
  std::vector<std::string> roots;
  for (const auto& link : map_.Links()) {
    roots.push_back(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(link.first)))) + ":\\");
  }
  return roots;
}

std::optional<std::string> LinuxDrives::TargetOf(const std::string& rootPath) const {
  const std::optional<char> letter = DriveLetterOf(rootPath);
  if (!letter) return std::nullopt;
  return map_.Target(*letter);
}

DriveType LinuxDrives::GetDriveType(const std::string& rootPath) {
  return TargetOf(rootPath) ? DriveType::Removable : DriveType::NoRootDir;
}

bool LinuxDrives::QueryDosDevice(const std::string& drive, std::string& device) {
  const std::optional<std::string> target = TargetOf(drive);
  if (!target) return false;
  device = *target;
  return true;
}

bool LinuxDrives::DiskTotalBytes(const std::string& rootPath, uint64_t& bytes) {
  const std::optional<std::string> target = TargetOf(rootPath);
  if (!target) return false;
  if (const std::optional<std::string> disk = map_.DeviceNodeName(*target)) {
    for (const MountEntry& mount : MountsFromDisk(map_.Devices(), *disk)) {
      struct statvfs info {};
      if (::statvfs(mount.mountPoint.c_str(), &info) == 0) {
        bytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
        return true;
      }
    }
  }
  // A volume with a file system the system knows counts with its size even where nothing mounted it,
  // as it would be mounted where drive letters come from.
  ProbedVolume volume;
  if (ExamineVolume(*target, volume) != 0 || volume.probe.status != 0) return false;
  bytes = volume.where.size;
  return true;
}

bool LinuxDrives::MediumFacts(const std::string& rootPath, uint64_t& bytes, bool& readOnly) {
  const std::optional<std::string> target = TargetOf(rootPath);
  if (!target) return false;
  const BlockDevices& devices = map_.Devices();
  if (const std::optional<std::string> disk = map_.DeviceNodeName(*target)) {
    bytes = devices.SizeSectors(*disk) * kSectorBytes;
    readOnly = devices.IsReadOnly(*disk);
    return bytes != 0;
  }
  struct stat info {};
  if (::fstatat(AT_FDCWD, target->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
  bytes = static_cast<uint64_t>(info.st_size);
  readOnly = ::access(target->c_str(), W_OK) != 0;
  return bytes != 0;
}

int LinuxDrives::FindMediumNode(const std::string& target, MediumNode& node) const {
  const BlockDevices& devices = map_.Devices();
  if (const std::optional<std::string> disk = map_.DeviceNodeName(target)) {
    const uint64_t sectors = devices.SizeSectors(*disk);
    if (sectors == 0) return kErrorNotReady;
    const std::vector<std::string> partitions = devices.PartitionsOf(*disk);
    node = partitions.empty()
               ? MediumNode{devices.DevicePath(*disk), sectors * kSectorBytes, false}
               : MediumNode{devices.DevicePath(partitions.front()), devices.SizeSectors(partitions.front()) * kSectorBytes, true};
    return 0;
  }
  // Looked at without opening it or following a link: the probe's own open refuses what is not a card.
  struct stat info {};
  if (::fstatat(AT_FDCWD, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return VolumeErrorFromErrno(errno);
  if (info.st_size == 0) return kErrorNotReady;
  node = MediumNode{target, static_cast<uint64_t>(info.st_size), false};
  return 0;
}

int LinuxDrives::ExamineVolume(const std::string& target, ProbedVolume& volume) {
  MediumNode node;
  if (const int status = FindMediumNode(target, node); status != 0) return status;
  struct stat info {};
  if (::fstatat(AT_FDCWD, node.path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return VolumeErrorFromErrno(errno);
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  const MediumStamp stamp{node.path,
                          node.bytes,
                          info.st_dev,
                          info.st_ino,
                          info.st_rdev,
                          info.st_size,
                          info.st_mtim.tv_sec * kNsPerSecond + info.st_mtim.tv_nsec,
                          info.st_ctim.tv_sec * kNsPerSecond + info.st_ctim.tv_nsec};
  if (const auto known = probed_.find(target); known != probed_.end() && known->second.stamp == stamp) {
    volume = known->second;
    return 0;
  }
  const UniqueFd fd(CardOpen(node.path.c_str(), O_RDONLY));
  if (!fd.Valid()) return VolumeErrorFromErrno(errno);
  volume.stamp = stamp;
  volume.where = node.partition ? VolumeLocation{node.path, 0, node.bytes} : WholeMediumVolume(fd.Get(), node.path, node.bytes);
  volume.probe = ProbeVolume(fd.Get(), volume.where);
  probed_[target] = volume;
  return 0;
}

int LinuxDrives::VolumeInformation(const std::string& rootPath, std::string* label) {
  const std::optional<std::string> target = TargetOf(rootPath);
  if (!target) return kErrorInvalidDrive;
  ProbedVolume volume;
  if (const int status = ExamineVolume(*target, volume); status != 0) return status;
  if (volume.probe.status == 0 && label != nullptr) *label = volume.probe.label;
  return volume.probe.status;
}

}  // namespace cardwright::platform
