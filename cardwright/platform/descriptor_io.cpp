// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/descriptor_io.h"

#include <unistd.h>

#include <cerrno>

namespace cardwright::platform {
namespace {

// Runs `step(done)`, which moves bytes from `done` on, until `bytes` have moved.
template <typename Step>
int Whole(std::size_t bytes, Step step) {
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = step(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) {
      errno = EIO;  // for callers that tell errno's text
      return EIO;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int ReadFullyAt(int fd, void* data, std::size_t bytes, uint64_t offset) {
  auto* at = static_cast<uint8_t*>(data);
  return Whole(
      bytes, [&](std::size_t done) { return ::pread(fd, at + done, bytes - done, static_cast<off_t>(offset + done)); });
}

int WriteFullyAt(int fd, const void* data, std::size_t bytes, uint64_t offset) {
  const auto* at = static_cast<const uint8_t*>(data);
  return Whole(bytes, [&](std::size_t done) {
    return ::pwrite(fd, at + done, bytes - done, static_cast<off_t>(offset + done));
  });
}

int WriteFully(int fd, const void* data, std::size_t bytes) {
  const auto* at = static_cast<const uint8_t*>(data);
  return Whole(bytes, [&](std::size_t done) { return ::write(fd, at + done, bytes - done); });
}

}  // namespace cardwright::platform
