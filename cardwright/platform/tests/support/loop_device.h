// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace cardwright::testing {

// Why loop devices cannot be used here, or empty when they can: they need root and the loop driver.
std::string LoopDevicesUnavailable();

// A loop device over an image file, detached again at the end.
class LoopDevice {
 public:
  struct Options {
    bool readOnly = false;
    bool partitions = false;  // the kernel scans it for partitions (and rescans on request)
    int sectorBytes = 0;      // its logical sector size; 0 for the default of 512
  };
  // Null when losetup fails.
  static std::unique_ptr<LoopDevice> Attach(const std::filesystem::path& image, Options options);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& Path() const { return path_; }
  // Detaches the device and attaches the same device to another image, as a user reusing it does;
  // false when that fails (another program may take the free device in between).
  bool Reattach(const std::filesystem::path& image);
  std::string PartitionPath(int number) const { return path_ + "p" + std::to_string(number); }

 private:
  explicit LoopDevice(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace cardwright::testing
