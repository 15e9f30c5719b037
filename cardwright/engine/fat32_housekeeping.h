// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/device/sector_device.h"

namespace cardwright {

// The last step of a FAT32 format, after the label: clears the free-cluster hints of both FSInfo
// sectors and marks both FATs clean again, so the card reads as freshly formatted. Changes nothing on
// a card without a FAT32 volume of the format's shape. 0, or the card's status of a read or write
// that failed.
[[nodiscard]] int ResetFat32Housekeeping(SectorDevice& card);

}  // namespace cardwright
