// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/file_sector_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "cardwright/device/host_status.h"
#include "cardwright/platform/descriptor_io.h"
#include "cardwright/platform/errno_kind.h"

namespace cardwright {
namespace {

int StatusFromErrno(int error) {
  switch (platform::ClassifyErrno(error)) {
    case platform::ErrnoKind::OutOfMemory:
      return kHostOutOfMemory;
    case platform::ErrnoKind::ReadOnly:
    case platform::ErrnoKind::Denied:
      return kHostWriteProtected;
    case platform::ErrnoKind::NoMedium:
      return kHostCardGone;
    default:
      return kHostIoError;
  }
}

}  // namespace

std::unique_ptr<FileSectorDevice> FileSectorDevice::Open(const std::string& path, int& status, std::string& error) {
  bool readOnly = false;
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  const platform::ErrnoKind refusal = fd.Valid() ? platform::ErrnoKind::Other : platform::ClassifyErrno(errno);
  if (refusal == platform::ErrnoKind::Denied || refusal == platform::ErrnoKind::ReadOnly) {
    fd = platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    readOnly = true;
  }
  if (!fd.Valid()) {
    status = kHostOpenFailed;
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    status = kHostOpenFailed;
    error = path + " is not a card image file";
    return nullptr;
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    status = kHostBusy;
    error = path + " is in use by another program";
    return nullptr;
  }
  const uint64_t sectors = static_cast<uint64_t>(info.st_size) / kSectorBytes;
  const uint32_t userSectors = sectors > std::numeric_limits<uint32_t>::max()
                                   ? std::numeric_limits<uint32_t>::max()
                                   : static_cast<uint32_t>(sectors);
  status = 0;
  return std::unique_ptr<FileSectorDevice>(new FileSectorDevice(std::move(fd), readOnly, userSectors));
}

FileSectorDevice::~FileSectorDevice() {
  // Too late to tell anyone; a caller that needs the writes on the medium calls Flush first.
  static_cast<void>(Flush());
}

int FileSectorDevice::Flush() {
  if (readOnly_) return 0;
  return ::fsync(fd_.Get()) == 0 ? 0 : kHostIoError;
}

bool FileSectorDevice::InRange(uint32_t firstSector, uint32_t count) const {
  return static_cast<uint64_t>(firstSector) + count <= userSectors_;
}

int FileSectorDevice::IdentifyCard(CardIdentity& identity) {
  identity.userSectors = userSectors_;
  identity.protectedSectors = 0;
  identity.sectorBytes = kSectorBytes;
  return 0;
}

int FileSectorDevice::ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (!InRange(firstSector, count)) return kHostOutOfRange;
  // EIO also where the file shrank under us.
  const int error = platform::ReadFullyAt(fd_.Get(), buffer, static_cast<std::size_t>(count) * kSectorBytes,
                                          uint64_t{firstSector} * kSectorBytes);
  return error == 0 ? 0 : StatusFromErrno(error);
}

int FileSectorDevice::WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (readOnly_) return kHostWriteProtected;
  if (!InRange(firstSector, count)) return kHostOutOfRange;
  const int error = platform::WriteFullyAt(fd_.Get(), buffer, static_cast<std::size_t>(count) * kSectorBytes,
                                           uint64_t{firstSector} * kSectorBytes);
  return error == 0 ? 0 : StatusFromErrno(error);
}

}  // namespace cardwright
