// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/udisks/udisks_drives.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cardwright/device/host_status.h"
#include "cardwright/engine/label_rewrite.h"
#include "cardwright/platform/text_conversion.h"
#include "cardwright/platform/volume_probe.h"

namespace cardwright::platform {
namespace {

constexpr std::size_t kMostLabelUnits = 63;

// A disk the broker opened, as sectors: every transfer stays inside the disk.
class DescriptorSectors final : public SectorDevice {
 public:
  DescriptorSectors(int fd, uint64_t bytes) : fd_(fd), sectors_(bytes / kSectorBytes) {}

  LibraryVariant Variant() const override { return LibraryVariant::Primary; }
  int IdentifyCard(CardIdentity&) override { return kHostNotSupported; }
  int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    if (!InDisk(count, firstSector)) return kHostOutOfRange;
    return Done(count, ::pread(fd_, buffer, Bytes(count), Offset(firstSector)));
  }
  int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    if (!InDisk(count, firstSector)) return kHostOutOfRange;
    return Done(count, ::pwrite(fd_, buffer, Bytes(count), Offset(firstSector)));
  }
  int CheckCardPresent() override { return 0; }

 private:
  static std::size_t Bytes(uint32_t count) { return std::size_t{count} * kSectorBytes; }
  static off_t Offset(uint32_t sector) { return static_cast<off_t>(uint64_t{sector} * kSectorBytes); }
  static int Done(uint32_t count, ssize_t done) { return done == static_cast<ssize_t>(Bytes(count)) ? 0 : kHostIoError; }
  bool InDisk(uint32_t count, uint32_t firstSector) const { return uint64_t{firstSector} + count <= sectors_; }

  int fd_;
  uint64_t sectors_;
};

}  // namespace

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
  if (!volume) return kErrorNotReady;
  if (volume->idType.isEmpty()) return kErrorUnrecognizedVolume;
  if (label != nullptr) *label = volume->idLabel.toStdString();
  return 0;
}

bool UdisksDrives::SetVolumeLabel(const std::string& rootPath, const std::string& label) {
  const std::optional<std::string> disk = DiskOf(rootPath);
  if (!disk) return files_.SetVolumeLabel(rootPath, label);
  const std::optional<char> letter = DriveLetterOf(rootPath);
  UniqueFd fd;
  // Exclusive: a file system mounted from the card makes the open fail, so none is written under.
  if (!letter || broker_.OpenDrive(*letter - 'a' + 1, O_RDWR | O_EXCL, fd) != 0) return false;
  uint64_t bytes = 0;
  if (::ioctl(fd.Get(), BLKGETSIZE64, &bytes) != 0) return false;
  const VolumeLocation where = WholeMediumVolume(fd.Get(), map_.Devices().DevicePath(*disk), bytes);
  DescriptorSectors card(fd.Get(), bytes);
  const std::u16string text = Utf8ToUtf16(label, kMostLabelUnits);
  return RewriteVolumeLabel(card, static_cast<uint32_t>(where.offset / kSectorBytes), text) && ::fsync(fd.Get()) == 0;
}

}  // namespace cardwright::platform
