// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "cardwright/engine/sector_stream.h"
#include "cardwright/engine/volume_layout.h"
#include "cardwright/platform/clock.h"

// The structures of an empty FAT12, FAT16 or FAT32 volume, each placed in the stream and followed by
// an advance to the chunk of the next one, so they must run in the order FatVolumeWriters lists.
namespace cardwright {

// Which of the two FAT32 boot-region copies a writer fills.
enum class BootCopy : int { Main = 1, Backup = 2 };

// An 11-byte label in the OEM code page and its terminating zero; empty for no label.
using OemLabel = std::array<uint8_t, 12>;

[[nodiscard]] int WriteFatBootSector(SectorStream& stream, const VolumeLayout& layout, uint32_t n, const Clock& clock);
int WriteFat32BootSector(SectorStream& stream, VolumeLayout& layout, uint32_t n, const Clock& clock, BootCopy copy);
[[nodiscard]] int WriteFsInfoSector(SectorStream& stream, const VolumeLayout& layout, BootCopy copy);
[[nodiscard]] int WriteBootTailSector(SectorStream& stream, const VolumeLayout& layout, BootCopy copy);
[[nodiscard]] int WriteFatTables(SectorStream& stream, const VolumeLayout& layout);
// Writes the volume-label entry (a first byte 0xE5 is stored, in `label` too, as 0x05) and every
// chunk of the root directory.
[[nodiscard]] int WriteRootDirectory(SectorStream& stream, const VolumeLayout& layout, OemLabel& label,
                                     const Clock& clock);

}  // namespace cardwright
