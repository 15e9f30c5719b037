// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/scratch.h"

namespace cardwright::testing {

// A loop device over an image whose partition table holds one partition from sector 2048 to the end,
// with that partition known to the kernel (added by hand where the kernel reads no partition tables).
class PartitionedDisk {
 public:
  static constexpr uint64_t kImageBytes = 64ull << 20;
  static constexpr uint32_t kPartitionStart = 2048;

  // Null, with the reason in `why`, when the disk cannot be set up.
  static std::unique_ptr<PartitionedDisk> Create(const ScratchDir& scratch, std::string& why);
  ~PartitionedDisk();

  const LoopDevice& Loop() const { return *loop_; }
  std::string Partition() const { return loop_->PartitionPath(1); }
  const std::filesystem::path& Image() const { return image_; }

  // Makes a file system on the partition (FAT when the kernel can mount it, else ext4) and mounts it
  // in the scratch directory; false when that fails. Unmounted at the end if still mounted.
  bool FormatAndMount(std::string& fileSystem);
  bool Mounted() const;
  const std::filesystem::path& MountPoint() const { return mountPoint_; }

 private:
  PartitionedDisk(std::filesystem::path image, std::unique_ptr<LoopDevice> loop, std::filesystem::path mountPoint)
      : image_(std::move(image)), loop_(std::move(loop)), mountPoint_(std::move(mountPoint)) {}

  std::filesystem::path image_;
  std::unique_ptr<LoopDevice> loop_;
  std::filesystem::path mountPoint_;
};

// Sector 0 with a partition table of one FAT32 partition of `sectors` sectors from `start`.
std::vector<uint8_t> PartitionTableSector(uint32_t start, uint32_t sectors);

}  // namespace cardwright::testing
