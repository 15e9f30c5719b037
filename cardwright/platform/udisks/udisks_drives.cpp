// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/udisks/udisks_drives.h"

namespace cardwright::platform {

std::optional<std::string> UdisksDrives::DiskOf(const std::string& rootPath) const {
  const std::optional<char> letter = DriveLetterOf(rootPath);
  if (!letter) return std::nullopt;
  const std::optional<std::string> target = map_.Target(*letter);
  if (!target) return std::nullopt;
  return map_.DeviceNodeName(*target);
}

bool UdisksDrives::IsSystemDisk(const std::string& rootPath) {
  const std::optional<std::string> disk = DiskOf(rootPath);
  if (!disk) return false;
  const std::optional<UdisksBlock> block = udisks_.Resolve(QString::fromStdString(map_.Devices().DevicePath(*disk)));
  return block && block->hintSystem;
}

std::optional<UdisksBlock> UdisksDrives::VolumeBlock(const std::string& disk) {
  const BlockDevices& devices = map_.Devices();
  const std::vector<std::string> partitions = devices.PartitionsOf(disk);
  const std::string& volume = partitions.empty() ? disk : partitions.front();
  return udisks_.Resolve(QString::fromStdString(devices.DevicePath(volume)));
}

std::vector<std::string> UdisksDrives::LogicalDriveStrings() {
  std::vector<std::string> roots = files_.LogicalDriveStrings();
  std::erase_if(roots, [this](const std::string& root) { return IsSystemDisk(root); });
  return roots;
}

DriveType UdisksDrives::GetDriveType(const std::string& rootPath) {
  return IsSystemDisk(rootPath) ? DriveType::NoRootDir : files_.GetDriveType(rootPath);
}

bool UdisksDrives::QueryDosDevice(const std::string& drive, std::string& device) {
  return files_.QueryDosDevice(drive, device);
}

bool UdisksDrives::DiskTotalBytes(const std::string& rootPath, uint64_t& bytes) {
  if (files_.DiskTotalBytes(rootPath, bytes)) return true;
  const std::optional<std::string> disk = DiskOf(rootPath);
  if (!disk) return false;
  const std::optional<UdisksBlock> volume = VolumeBlock(*disk);
  if (!volume || volume->idType.isEmpty()) return false;
  bytes = volume->size;
  return true;
}

int UdisksDrives::VolumeInformation(const std::string& rootPath, std::string* label) {
  const std::optional<std::string> disk = DiskOf(rootPath);
  if (!disk) return files_.VolumeInformation(rootPath, label);
  if (map_.Devices().SizeSectors(*disk) == 0) return kErrorNotReady;
  const std::optional<UdisksBlock> volume = VolumeBlock(*disk);
  // sysfs shows a medium. Where udisks2 no longer answers (it may end while a run holds the card,
  // which needs it no more), the card is there, and what it holds cannot be told.
  if (!volume) return udisks_.LastCallAnswered() ? kErrorNotReady : kErrorAccessDenied;
  if (volume->idType.isEmpty()) return kErrorUnrecognizedVolume;
  if (label != nullptr) *label = volume->idLabel.toStdString();
  return 0;
}

}  // namespace cardwright::platform
