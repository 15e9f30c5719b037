// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "cardwright/cli/arguments.h"
#include "cardwright/device/card_size_view.h"
#include "cardwright/format/drive_facts.h"

namespace cardwright::cli {

// Prints the drives the drive list offers, one line each: letter, device, size as the capacity
// display shows it, and card class. The cards named with --card are mapped as drives first.
// Returns kExitOk (also when there is no drive), kExitUsage when a card cannot be used, and
// kExitRefused when the drive map or the host library cannot be used.
int RunList(const ListArguments& args, std::FILE* out, std::FILE* err);

// One line of the list: "E:  /dev/sdb  3.69 GB  SDHC".
std::string DriveLine(const std::string& entry, const std::string& device, const CardSizeView& card);

// One drive of `list --json`: letter, device, model, sizes and class, and the card's registers where
// the kernel shows them.
nlohmann::json DriveJson(const std::string& entry, const DriveFacts& facts, const CardSizeView& card);

}  // namespace cardwright::cli
