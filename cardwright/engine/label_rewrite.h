// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/sector_device.h"

namespace cardwright {

// Gives the FAT12/16/32 or exFAT volume whose boot sector is sector `volumeStart` of `card` a new
// label, where the system's label tools put it: a FAT volume in its root directory's volume-label
// entry and in the boot sector (FAT32's backup boot sector too, while it matches), an exFAT volume in
// its root directory's label entry. An empty label removes it. False when the volume has another
// shape, its root directory has no free entry for a new label, or a transfer fails; nothing is
// written unless the volume and its root directory were read whole. The label takes the forms the
// format gives it: upper case in the OEM code page on FAT, as typed on exFAT.
bool RewriteVolumeLabel(SectorDevice& card, uint32_t volumeStart, const std::u16string& label);

}  // namespace cardwright
