// SPDX-License-Identifier: GPL-3.0-or-later
// The volume probe through libblkid, over an image held in a memory file: where the volume lies, and
// its type and label.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "cardwright/fuzz/fuzz_input.h"
#include "cardwright/fuzz/utf8_check.h"
#include "cardwright/platform/volume_probe.h"

using namespace cardwright;
using cardwright::fuzz::Require;

namespace {

// One memory file for the whole run, refilled with each input.
int ImageFile() {
  static const int fd = memfd_create("card-image", MFD_CLOEXEC);
  return fd;
}

constexpr std::size_t kLongestLabelBytes = 255;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const int fd = ImageFile();
  Require(fd >= 0, "a memory file");
  Require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "the image is written");
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const platform::VolumeLocation where = platform::WholeMediumVolume(fd, path, size);
  Require(where.path == path, "the volume lies in the image");
  Require(where.offset <= size && where.size <= size - where.offset, "the volume lies within the image");

  const platform::VolumeProbe probe = platform::ProbeVolume(fd, where);
  if (probe.status != 0) {
    Require(probe.type.empty() && probe.label.empty(), "a failed probe names nothing");
    return 0;
  }
  Require(probe.label.size() <= kLongestLabelBytes, "a label of label size");
  if (probe.type == "vfat") Require(fuzz::IsValidUtf8(probe.label), "a FAT label comes back as UTF-8");
  return 0;
}
