// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/device/sector_device.h"

namespace cardwright {

// Once the system has written to a new FAT32 volume (setting its label), clears the free-cluster hints
// of both FSInfo sectors and marks both FATs clean again, so the card reads as freshly formatted.
// Changes nothing on a card without a FAT32 volume; failures are ignored.
void ResetFat32Housekeeping(SectorDevice& card);

}  // namespace cardwright
