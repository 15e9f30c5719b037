// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/volume_probe.h"

#include <blkid/blkid.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "cardwright/platform/drives.h"
#include "cardwright/platform/errno_kind.h"
#include "cardwright/platform/text_conversion.h"

namespace cardwright::platform {
namespace {

constexpr uint64_t kSectorBytes = 512;
constexpr std::size_t kMaxLabelBytes = 11;  // a FAT label
constexpr std::size_t kMaxUtf8Bytes = 3;     // per character of the OEM code page
constexpr std::size_t kBootSignatureOffset = 510;
constexpr std::size_t kFirstEntryStartOffset = 454;  // first partition entry, start sector
constexpr std::size_t kFirstEntrySizeOffset = 458;   // first partition entry, sector count

uint32_t Le32At(const std::array<uint8_t, kSectorBytes>& sector, std::size_t offset) {
  return static_cast<uint32_t>(sector[offset]) | static_cast<uint32_t>(sector[offset + 1]) << 8 |
         static_cast<uint32_t>(sector[offset + 2]) << 16 | static_cast<uint32_t>(sector[offset + 3]) << 24;
}

}  // namespace

int VolumeErrorFromErrno(int error) {
  switch (ClassifyErrno(error)) {
    case ErrnoKind::NoMedium:
      return kErrorNotReady;
    case ErrnoKind::Denied:
      return kErrorAccessDenied;
    default:
      return kErrorReadFault;
  }
}

namespace {

struct ProbeDeleter {
  void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};

}  // namespace

VolumeLocation WholeMediumVolume(int fd, const std::string& path, uint64_t totalBytes) {
  VolumeLocation whole{path, 0, totalBytes};
  std::array<uint8_t, kSectorBytes> sector{};
  if (::pread(fd, sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) {
    return whole;
  }
  if (sector[kBootSignatureOffset] != 0x55 || sector[kBootSignatureOffset + 1] != 0xAA) return whole;
  const uint64_t start = Le32At(sector, kFirstEntryStartOffset);
  const uint64_t count = Le32At(sector, kFirstEntrySizeOffset);
  // A FAT volume without a partition table also ends in 55 AA; its boot code then stands where the
  // entry would, and rarely describes a range inside the medium.
  if (start == 0 || count == 0 || (start + count) * kSectorBytes > totalBytes) return whole;
  return VolumeLocation{path, start * kSectorBytes, count * kSectorBytes};
}

VolumeProbe ProbeVolume(int fd, const VolumeLocation& where) {
  const std::unique_ptr<blkid_struct_probe, ProbeDeleter> probe(blkid_new_probe());
  if (!probe || blkid_probe_set_device(probe.get(), fd, static_cast<blkid_loff_t>(where.offset),
                                       static_cast<blkid_loff_t>(where.size)) != 0) {
    return VolumeProbe{VolumeErrorFromErrno(errno), {}, {}};
  }
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
  errno = 0;
  const int found = blkid_do_safeprobe(probe.get());
  if (found < 0 && found != -2) return VolumeProbe{VolumeErrorFromErrno(errno), {}, {}};
  if (found != 0) return VolumeProbe{kErrorUnrecognizedVolume, {}, {}};  // nothing, or two file systems
  VolumeProbe result;
  const char* value = nullptr;
  if (blkid_probe_lookup_value(probe.get(), "TYPE", &value, nullptr) == 0) result.type = value;
  if (blkid_probe_lookup_value(probe.get(), "LABEL", &value, nullptr) == 0) result.label = value;
  // A FAT label is stored in the OEM code page and comes back as those bytes.
  if (result.type == "vfat") {
    result.label = Utf16ToUtf8(OemToUtf16(result.label, kMaxLabelBytes), kMaxLabelBytes * kMaxUtf8Bytes);
  }
  return result;
}

}  // namespace cardwright::platform
