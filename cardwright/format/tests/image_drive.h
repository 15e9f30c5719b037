// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cardwright/device/device_state.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/format_drive.h"
#include "cardwright/format/tests/recording_sink.h"
#include "cardwright/platform/clock.h"
#include "cardwright/platform/linux_platform.h"

namespace cardwright {

// A card image mapped as a drive, reached the way the program reaches cards: the Linux platform, the
// drive map and the host libraries of `libraryFolder`, loaded as the Primary variant. The fault plan
// (empty for none) goes to the test builds of the libraries.
class ImageDrive {
 public:
  // `version` stands in for the system's own when given, and `backend` for root's own opens (the broker
  // a run holds the card through).
  ImageDrive(uint32_t sectors, const std::string& libraryFolder, const std::string& faultPlan = "",
             platform::SystemVersion* version = nullptr, platform::DeviceBroker* backend = nullptr)
      : sectors_(sectors) {
    char pattern[] = "/tmp/cardwright-format-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ::setenv("CARDWRIGHT_DOSDEVICES", (dir_ + "/dosdevices").c_str(), 1);
    ::setenv("SDHOST_FAULT_PLAN", faultPlan.c_str(), 1);
    image_ = dir_ + "/card.img";
    std::filesystem::resize_file(std::filesystem::path(Touch(image_)), uint64_t{sectors} * kSectorBytes);
    platform_ = std::make_unique<platform::LinuxPlatform>(platform::DriveMapDirectory(), libraryFolder);
    char letter = 0;
    std::string error;
    mapped_ = platform_->Map().AddCard(image_, letter, error);
    root_ = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
    const platform::Platform& r = platform_->Roles();
    if (backend != nullptr) {
      broker_ = std::make_unique<platform::HoldingBroker>(*backend);
      volumes_ = std::make_unique<platform::LinuxVolumeControl>(*broker_);
    }
    roles_ = std::make_unique<platform::Platform>(platform::Platform{
        version != nullptr ? *version : r.version, r.rights, r.service, r.mutex, r.language, r.libraries, r.drives,
        volumes_ != nullptr ? *volumes_ : r.volumes, broker_ != nullptr ? *broker_ : r.broker});
    device_ = std::make_unique<DeviceState>(*roles_, false);
    loaded_ = device_->selector.LoadPrimaryVariant() == 2;
  }
  ~ImageDrive() {
    device_.reset();
    roles_.reset();
    volumes_.reset();
    broker_.reset();
    platform_.reset();
    std::filesystem::remove_all(dir_);
    ::unsetenv("SDHOST_FAULT_PLAN");
  }
  ImageDrive(const ImageDrive&) = delete;
  ImageDrive& operator=(const ImageDrive&) = delete;

  bool Ready() const { return mapped_ && loaded_; }
  DeviceState& Device() { return *device_; }
  platform::LinuxPlatform& Platform() { return *platform_; }
  const std::string& Root() const { return root_; }
  const std::string& Image() const { return image_; }
  std::string Link() const { return platform::DriveMapDirectory() + "/" + static_cast<char>(root_[0] - 'A' + 'a') + ":"; }

  std::array<uint8_t, kSectorBytes> Sector(uint32_t sector) const {
    std::array<uint8_t, kSectorBytes> bytes{};
    const int fd = ::open(image_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(sector) * kSectorBytes) < 0) bytes.fill(0xEE);
      ::close(fd);
    }
    return bytes;
  }
  void SetSector(uint32_t sector, uint8_t byte) {
    std::array<uint8_t, kSectorBytes> bytes;
    bytes.fill(byte);
    SetSector(sector, bytes);
  }
  void SetSector(uint32_t sector, const std::array<uint8_t, kSectorBytes>& bytes) {
    const int fd = ::open(image_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(sector) * kSectorBytes) < 0) ::unlink(image_.c_str());
      ::close(fd);
    }
  }

  // Descriptors of this process that still lead to the image: a run leaves none behind.
  int OpenDescriptors() const {
    struct stat card {};
    if (::stat(image_.c_str(), &card) != 0) return 0;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      struct stat target {};
      if (::stat(entry.path().c_str(), &target) == 0 && target.st_ino == card.st_ino && target.st_dev == card.st_dev) {
        ++count;
      }
    }
    return count;
  }

  uint32_t Sectors() const { return sectors_; }

 private:
  static std::string Touch(const std::string& path) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    return path;
  }

  uint32_t sectors_;
  std::string dir_;
  std::string image_;
  std::string root_;
  bool mapped_ = false;
  bool loaded_ = false;
  std::unique_ptr<platform::LinuxPlatform> platform_;
  std::unique_ptr<platform::HoldingBroker> broker_;
  std::unique_ptr<platform::LinuxVolumeControl> volumes_;
  std::unique_ptr<platform::Platform> roles_;
  std::unique_ptr<DeviceState> device_;
};

}  // namespace cardwright
