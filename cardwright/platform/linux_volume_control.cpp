#include "cardwright/platform/linux_volume_control.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cardwright/platform/drive_map_directory.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {
namespace {

constexpr int kMountInfoDeviceField = 2;  // "major:minor" in a line of /proc/self/mountinfo
constexpr int kMountInfoPointField = 4;   // the mount point, with blanks and the like escaped in octal

std::string DeviceText(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

std::string ReadFirstLine(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The disk and its partitions, as "major:minor".
std::vector<std::string> DiskAndPartitions(dev_t disk) {
  std::vector<std::string> devices{DeviceText(disk)};
  std::error_code error;
  const std::filesystem::directory_iterator end;
  for (std::filesystem::directory_iterator it("/sys/dev/block/" + devices.front(), error); !error && it != end;
       it.increment(error)) {
    std::error_code missing;
    if (std::filesystem::exists(it->path() / "partition", missing)) devices.push_back(ReadFirstLine(it->path() / "dev"));
  }
  return devices;
}

bool OctalEscapeAt(const std::string& text, std::size_t i) {
  if (text[i] != '\\' || i + 3 >= text.size()) return false;
  for (std::size_t k = i + 1; k <= i + 3; ++k) {
    if (text[k] < '0' || text[k] > '7') return false;
  }
  return true;
}

// "\040" and its kind back to the bytes they stand for.
std::string UnescapeMountPoint(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (OctalEscapeAt(text, i)) {
      plain.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      plain.push_back(text[i]);
    }
  }
  return plain;
}

// Mount points of file systems on the given devices, in the order they were mounted.
std::vector<std::string> MountPointsOf(const std::vector<std::string>& devices) {
  std::vector<std::string> points;
  std::ifstream mountInfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountInfo, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field(kMountInfoPointField + 1);
    for (auto& f : field) fields >> f;
    if (std::find(devices.begin(), devices.end(), field[kMountInfoDeviceField]) != devices.end()) {
      points.push_back(UnescapeMountPoint(field[kMountInfoPointField]));
    }
  }
  return points;
}

}  // namespace

LinuxVolumeControl::~LinuxVolumeControl() {
  while (!volumes_.empty()) Close(volumes_.begin()->first);
}

LinuxVolumeControl::Volume* LinuxVolumeControl::Find(int handle) {
  auto it = volumes_.find(handle);
  return it == volumes_.end() ? nullptr : &it->second;
}

int LinuxVolumeControl::Open(int driveNumber) {
  // Resolved as the host library resolves it, so the lock, the unmounts and the re-read fall on the
  // card the library writes.
  UniqueFd target = OpenDriveTarget(driveNumber, O_RDWR);
  if (!target.Valid()) return -1;
  struct stat info {};
  if (::fstat(target.Get(), &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) return -1;
  Volume volume;
  volume.blockDevice = S_ISBLK(info.st_mode);
  volume.device = info.st_rdev;
  const int handle = target.Release();
  volumes_[handle] = volume;
  return handle;
}

bool LinuxVolumeControl::Lock(int handle) {
  Volume* volume = Find(handle);
  if (volume == nullptr) return false;
  if (!volume->blockDevice) {
    volume->flocked = volume->flocked || ::flock(handle, LOCK_EX | LOCK_NB) == 0;
    return volume->flocked;
  }
  if (volume->exclusiveFd < 0) {
    // Through the open descriptor, so the lock falls on the device this handle opened even if the
    // drive map has changed since.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    volume->exclusiveFd = ::open(self.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  }
  return volume->exclusiveFd >= 0;
}

bool LinuxVolumeControl::Dismount(int handle, std::vector<std::string>& stillMounted) {
  stillMounted.clear();
  Volume* volume = Find(handle);
  if (volume == nullptr) return false;
  if (!volume->blockDevice) return true;
  const std::vector<std::string> devices = DiskAndPartitions(volume->device);
  const std::vector<std::string> points = MountPointsOf(devices);
  // Latest first, so a file system mounted inside another goes before it. A busy one refuses (EBUSY)
  // and stays: Linux has no forced dismount that keeps its data safe.
  for (auto it = points.rbegin(); it != points.rend(); ++it) ::umount2(it->c_str(), UMOUNT_NOFOLLOW);
  stillMounted = MountPointsOf(devices);
  return stillMounted.empty();
}

bool LinuxVolumeControl::Unlock(int handle) {
  Volume* volume = Find(handle);
  if (volume == nullptr) return false;
  if (!volume->blockDevice) {
    if (!volume->flocked) return false;
    ::flock(handle, LOCK_UN);
    volume->flocked = false;
    return true;
  }
  if (volume->exclusiveFd < 0) return false;
  ::close(volume->exclusiveFd);
  volume->exclusiveFd = -1;
  return true;
}

void LinuxVolumeControl::Close(int handle) {
  Volume* volume = Find(handle);
  if (volume == nullptr) return;
  if (volume->exclusiveFd >= 0) ::close(volume->exclusiveFd);
  ::close(handle);
  volumes_.erase(handle);
}

void LinuxVolumeControl::Reread(int handle) {
  Volume* volume = Find(handle);
  if (volume != nullptr && volume->blockDevice) ::ioctl(handle, BLKRRPART);
}

}  // namespace cardwright::platform
