// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace cardwright::fuzz {

// Reads a fuzzer's bytes front to back. Past the end every read gives zeros, so any input, however
// short, stands for one complete case.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Remaining() const { return size_ - position_; }

  uint8_t TakeByte() {
    uint8_t byte = 0;
    TakeInto(&byte, 1);
    return byte;
  }

  uint32_t TakeLe32() {
    uint8_t bytes[4] = {};
    TakeInto(bytes, sizeof bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  }

  // Copies up to `count` bytes into `out` and fills the rest of it with zeros.
  void TakeInto(uint8_t* out, std::size_t count) {
    const std::size_t available = std::min(count, Remaining());
    std::copy_n(data_ + position_, available, out);
    std::fill(out + available, out + count, uint8_t{0});
    position_ += available;
  }

  std::string_view TakeRest() {
    const std::string_view rest(reinterpret_cast<const char*>(data_ + position_), Remaining());
    position_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Ends the run with the broken rule named, so the fuzzer keeps the input that broke it.
inline void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

}  // namespace cardwright::fuzz
