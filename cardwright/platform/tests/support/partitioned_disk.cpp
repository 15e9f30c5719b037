// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/tests/support/partitioned_disk.h"

#include <sys/mount.h>

#include <fstream>
#include <sstream>

#include "cardwright/platform/tests/support/command.h"

namespace cardwright::testing {
namespace {

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kFirstEntry = 446;
constexpr std::size_t kEntryType = 4;
constexpr std::size_t kEntryStart = 8;
constexpr std::size_t kEntrySize = 12;
constexpr uint8_t kTypeFat32Lba = 0x0C;
constexpr std::size_t kSignature = 510;

void PutLittle32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

bool KernelMounts(const std::string& fileSystem) {
  std::ifstream known("/proc/filesystems");
  std::string line;
  while (std::getline(known, line)) {
    if (line.substr(line.find('\t') + 1) == fileSystem) return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> PartitionTableSector(uint32_t start, uint32_t sectors) {
  std::vector<uint8_t> sector(kSectorBytes, 0);
  sector[kFirstEntry + kEntryType] = kTypeFat32Lba;
  PutLittle32(sector, kFirstEntry + kEntryStart, start);
  PutLittle32(sector, kFirstEntry + kEntrySize, sectors);
  sector[kSignature] = 0x55;
  sector[kSignature + 1] = 0xAA;
  return sector;
}

std::unique_ptr<PartitionedDisk> PartitionedDisk::Create(const ScratchDir& scratch, std::string& why) {
  const auto image = scratch.MakeImage("partitioned.img", kImageBytes);
  const auto sectors = static_cast<uint32_t>(kImageBytes / kSectorBytes);
  WriteFileBytes(image, 0, PartitionTableSector(kPartitionStart, sectors - kPartitionStart));
  auto loop = LoopDevice::Attach(image, {.readOnly = false, .partitions = true});
  if (!loop) {
    why = "losetup could not attach the image";
    return nullptr;
  }
  // A kernel without partition-table readers still takes partitions that user space names to it.
  if (!std::filesystem::exists(loop->PartitionPath(1)) && RunCommand({"partx", "--add", loop->Path()}) != 0) {
    why = "the kernel took no partition of " + loop->Path();
    return nullptr;
  }
  const auto mountPoint = scratch.Path() / "mnt";
  std::filesystem::create_directories(mountPoint);
  return std::unique_ptr<PartitionedDisk>(new PartitionedDisk(image, std::move(loop), mountPoint));
}

PartitionedDisk::~PartitionedDisk() {
  if (Mounted()) ::umount2(mountPoint_.c_str(), 0);
}

bool PartitionedDisk::FormatAndMount(std::string& fileSystem) {
  fileSystem = KernelMounts("vfat") ? "vfat" : "ext4";
  const int made = fileSystem == "vfat" ? RunCommand({"mkfs.fat", Partition()})
                                        : RunCommand({"mkfs.ext4", "-q", Partition()});
  return made == 0 && RunCommand({"mount", "-t", fileSystem, Partition(), mountPoint_.string()}) == 0;
}

bool PartitionedDisk::Mounted() const {
  std::ifstream mountInfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountInfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == mountPoint_.string()) return true;
  }
  return false;
}

}  // namespace cardwright::testing
