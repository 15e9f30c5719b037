// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "cardwright/engine/oem_parameters.h"
#include "cardwright/engine/sector_stream.h"
#include "cardwright/engine/volume_layout.h"
#include "cardwright/platform/clock.h"

// The structures of an empty exFAT volume. Like the FAT writers each places its sector and advances
// the stream, so they run in the order ExFatVolumeWriters lists.
namespace cardwright {

// Up to 11 UTF-16 units and a terminating zero.
using ExFatLabel = std::array<char16_t, 12>;

// base 0 writes the main boot region and starts the serial and the checksum; base 12 the backup.
[[nodiscard]] int WriteExFatBootRegion(SectorStream& stream, VolumeLayout& layout, uint32_t base, uint32_t n,
                                       OemParameterList& oemParameters, const Clock& clock);
[[nodiscard]] int WriteExFatFat(SectorStream& stream, const VolumeLayout& layout);
[[nodiscard]] int WriteAllocationBitmap(SectorStream& stream, const VolumeLayout& layout);
[[nodiscard]] int WriteUpcaseTableSector(SectorStream& stream, const VolumeLayout& layout, uint32_t index, bool last);
[[nodiscard]] int WriteExFatRootDirectory(SectorStream& stream, const VolumeLayout& layout, const ExFatLabel& label);

// The sector where cluster c begins.
uint32_t ClusterSector(const VolumeLayout& layout, uint32_t cluster);

}  // namespace cardwright
