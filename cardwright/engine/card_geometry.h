// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/device/sector_device.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright {

// User-area sizes just under 2 GB that no layout is computed for.
inline constexpr uint32_t kRefusedBandFirst = 4'153'345;
inline constexpr uint32_t kRefusedBandLast = 4'211'711;

// Asks the card for its size, fills the layout's CHS geometry and, with `adjust`, rounds the user area
// down to whole cylinders (lowering totalSectors by the same amount). Returns 0, 1 for a card in the
// refused band, or the card's own status.
[[nodiscard]] int QueryCardGeometry(SectorDevice& card, uint32_t& userSectors, uint64_t& totalSectors,
                                    VolumeLayout& layout, bool adjust);

}  // namespace cardwright
