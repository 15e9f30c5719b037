// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardwright::platform {

// Whole transfers on a descriptor: the kernel may move fewer bytes than asked, or be interrupted, and
// these go on until all have moved. 0, or the errno value of the call that failed; EIO where the file
// ended (or the device stopped taking bytes) first.
[[nodiscard]] int ReadFullyAt(int fd, void* data, std::size_t bytes, uint64_t offset);
[[nodiscard]] int WriteFullyAt(int fd, const void* data, std::size_t bytes, uint64_t offset);
[[nodiscard]] int WriteFully(int fd, const void* data, std::size_t bytes);

}  // namespace cardwright::platform
