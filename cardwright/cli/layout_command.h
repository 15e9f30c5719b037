// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cardwright/cli/arguments.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright::cli {

// Prints the layout a card of the given size gets. Returns kExitOk when it has one, kExitRefused
// when the size is refused.
int RunLayout(const LayoutArguments& args, std::ostream& out);

// Why the layout rules give a card of this size no layout, in words for the user.
std::string RefusedSizeReason(uint32_t userSectors, bool adjust);

// The reason, when the layout rules refuse a card of this many user sectors (and no protected area).
std::optional<std::string> SizeRefusal(uint64_t userSectors, bool adjust);

// "FAT12", "FAT16", "FAT32", "exFAT", or "none".
std::string_view KindName(FileSystemKind kind);

}  // namespace cardwright::cli
