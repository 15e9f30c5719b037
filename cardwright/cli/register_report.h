// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "cardwright/engine/sd_registers.h"

namespace cardwright::cli {

// The card's registers as one object: "cid", "csd", "scr" and "status", each null where the kernel
// shows none; the CSD's capacity beside the one the device reports (`deviceBytes`). Null when the
// kernel shows no register at all.
nlohmann::ordered_json RegistersJson(const SdRegisters& registers, uint64_t deviceBytes);

// The registers in plain words, a heading and a line per register; empty when there are none. A CSD
// capacity that differs from the device's is called a strong sign of a fake card.
std::string RegistersText(const SdRegisters& registers, uint64_t deviceBytes);

// The classes of the SD status as a label prints them, "C10 U3 V30 A2"; empty when it claims none.
std::string ClaimedClassNames(const SdStatus& status);

}  // namespace cardwright::cli
