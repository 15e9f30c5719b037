// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/engine/volume_layout.h"

namespace cardwright {

// Card sectors from `first` up to, not including, `end`.
struct SectorSpan {
  uint32_t first = 0;
  uint32_t end = 0;
};

// The clusters of a freshly formatted volume that no structure uses: from the first cluster after
// the root directory (for exFAT also after the allocation bitmap and the up-case table) to the end of
// the last cluster. Writing there leaves the file system as it is: its files hold nothing there.
SectorSpan FreshVolumeFreeSpace(const VolumeLayout& layout);

}  // namespace cardwright
