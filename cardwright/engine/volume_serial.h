// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace cardwright {

// Four bytes drawn from a generator started at the calendar time: a new serial for every volume, as
// readers expect, yet the same one for the same second, which tests rely on.
std::array<uint8_t, 4> DrawSerialBytes(uint32_t calendarSeconds);

// d1..d4 as one number, d1 the most significant.
inline uint32_t VolumeSerialOf(const std::array<uint8_t, 4>& d) {
  return (static_cast<uint32_t>(d[0]) << 24) | (static_cast<uint32_t>(d[1]) << 16) |
         (static_cast<uint32_t>(d[2]) << 8) | d[3];
}

}  // namespace cardwright
