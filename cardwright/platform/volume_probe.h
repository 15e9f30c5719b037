// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace cardwright::platform {

// Where a volume lies: a device or image file, and the byte range of the volume in it.
struct VolumeLocation {
  std::string path;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The volume that lies in a whole device or image of `totalBytes`, open as `fd`: the range of the
// first partition when sector 0 holds a partition table whose first entry fits the medium, else the
// whole of it.
VolumeLocation WholeMediumVolume(int fd, const std::string& path, uint64_t totalBytes);

struct VolumeProbe {
  int status = 0;     // 0, or a system error from drives.h (kErrorNotReady when there is no medium)
  std::string type;   // the file system as libblkid names it: "vfat", "exfat", ...
  std::string label;  // UTF-8; empty when the volume has none
};

// The system error for a failed open or read (kErrorNotReady when the medium or the file is gone).
int VolumeErrorFromErrno(int error);

// Reads the file system type and label of the volume through `fd`, the open `where.path`, without
// mounting or writing anything.
VolumeProbe ProbeVolume(int fd, const VolumeLocation& where);

}  // namespace cardwright::platform
