// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/sector_device.h"

namespace cardwright {

// How a label write ended.
enum class LabelWrite {
  Written,        // the volume carries the new label (or already did)
  UnknownVolume,  // no FAT or exFAT volume of a shape the writer knows starts there
  RootFull,       // the root directory has no free entry for a new label
  OutsideVolume,  // the volume's own fields lead past its extent; nothing was written
  ReadFailed,     // the card failed a read
  WriteFailed,    // the card failed a write
};

struct LabelWriteResult {
  LabelWrite outcome = LabelWrite::Written;
  int cardStatus = 0;  // the card's status for a failed read or write
};

// Gives the FAT12/16/32 or exFAT volume whose boot sector is sector `volumeStart` of `card`, and that
// spans `volumeSectors` sectors, a new label, where the system's label tools put it: a FAT volume in
// its root directory's volume-label entry and in the boot sector (FAT32's backup boot sector too,
// while it matches), an exFAT volume in its root directory's label entry. An empty label removes it.
// Nothing is read or written outside the volume's extent, whatever its own fields claim, and nothing
// is written unless the volume and its root directory were read whole. The label takes the forms the
// format gives it: upper case in the OEM code page on FAT, as typed on exFAT.
[[nodiscard]] LabelWriteResult RewriteVolumeLabel(SectorDevice& card, uint32_t volumeStart, uint32_t volumeSectors,
                                                  const std::u16string& label);

}  // namespace cardwright
