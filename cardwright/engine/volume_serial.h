// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "cardwright/platform/clock.h"

namespace cardwright {

// Four bytes drawn from a generator started at `seed`: the same seed gives the same serial, which
// tests rely on.
std::array<uint8_t, 4> DrawSerialBytes(uint32_t seed);

// A new volume's serial bytes, from the clock's serial seed: on the system's clock a new serial for every
// volume, cards formatted together included; on a fixed clock the one its time gives.
inline std::array<uint8_t, 4> NewSerialBytes(const Clock& clock) { return DrawSerialBytes(clock.SerialSeed()); }

// d1..d4 as one number, d1 the most significant.
inline uint32_t VolumeSerialOf(const std::array<uint8_t, 4>& d) {
  return (static_cast<uint32_t>(d[0]) << 24) | (static_cast<uint32_t>(d[1]) << 16) |
         (static_cast<uint32_t>(d[2]) << 8) | d[3];
}

}  // namespace cardwright
