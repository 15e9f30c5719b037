// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// On-disk integers: byte arrays read and written little-endian, so records built from them have no
// padding and no alignment, and their layout is exactly the bytes on the card.
namespace cardwright {

template <int Bytes, typename T>
struct LittleEndian {
  uint8_t bytes[Bytes];

  void Set(T value) {
    for (int i = 0; i < Bytes; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  }
  T Get() const {
    uint64_t value = 0;
    for (int i = Bytes - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return static_cast<T>(value);
  }
};

using Le16 = LittleEndian<2, uint16_t>;
using Le32 = LittleEndian<4, uint32_t>;
using Le64 = LittleEndian<8, uint64_t>;
static_assert(sizeof(Le16) == 2 && sizeof(Le32) == 4 && sizeof(Le64) == 8 && alignof(Le64) == 1);

// Stores a 32-bit value little-endian at an arbitrary byte position.
inline void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline constexpr uint8_t kBootSignature[2] = {0x55, 0xAA};

}  // namespace cardwright
