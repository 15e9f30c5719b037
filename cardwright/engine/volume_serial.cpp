// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/volume_serial.h"

namespace cardwright {

std::array<uint8_t, 4> DrawSerialBytes(uint32_t seed) {
  // A linear congruential generator of the classic C library kind: 15-bit draws from the high half.
  uint32_t state = seed;
  std::array<uint8_t, 4> draws{};
  for (uint8_t& d : draws) {
    state = state * 214'013u + 2'531'011u;
    d = static_cast<uint8_t>((state >> 16) & 0x7FFF);
  }
  return draws;
}

}  // namespace cardwright
