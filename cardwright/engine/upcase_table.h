// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace cardwright {

inline constexpr std::size_t kUpcaseTableEntries = 2'918;
inline constexpr uint32_t kUpcaseTableBytes = kUpcaseTableEntries * 2;  // 5,836
inline constexpr uint32_t kUpcaseTableChecksum = 0xE619D30D;

extern const std::array<uint16_t, kUpcaseTableEntries> kUpcaseTable;

}  // namespace cardwright
