// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "cardwright/device/card_size_view.h"
#include "cardwright/device/device_state.h"
#include "cardwright/device/format_options.h"

namespace cardwright {

// The drive list and the capacity display as the main dialog (and the command line) shows them.
struct DriveListView {
  std::vector<std::string> entries;  // "E:", in letter order
  int selected = -1;                 // index into entries; -1 with an empty list
  bool listEnabled = false;
  CardSizeView card;

  // The selected entry's root path ("E:\"), or empty.
  std::string SelectedRoot() const;
};

// A drive list entry ("E:") as a root path ("E:\\"); a longer text stands as it is.
std::string RootPathOf(const std::string& entry);

// Rebuilds the list from the removable drives that IsListedDrive accepts, keeps the previously selected
// entry selected when it is still listed (else the first), and shows the selected drive's card. The
// dialog then runs its flash-erase availability check on SelectedRoot().
DriveListView RefreshDriveList(DeviceState& state, const std::string& previousEntry, FormatOptions& options);

// The user picked another entry: shows its card and turns the size adjustment off. The dialog then
// runs its flash-erase availability check and updates the option description.
CardSizeView SelectDrive(DeviceState& state, const std::string& entry, FormatOptions& options);

// Whether the format types with a flash erase may be offered for the drive: always outside the
// check-API mode; in it, only for a card that answers the flash-erase probe. A card that does not has
// them dropped from `options`, and the answer is 0.
[[nodiscard]] int CheckEraseAvailability(DeviceState& state, bool checkApiMode, const std::string& rootPath,
                                         FormatOptions& options);

// Reads the drive's capacity and decides the picture, texts and buttons. A successful capacity query
// sets sizeAdjustAvailable; a write-protected card clears it. A card that could not be opened because
// that needs the user's authorization (which a listing never asks for) is shown from what the system
// tells of it without opening it.
CardSizeView ShowCardSize(DeviceState& state, const std::string& rootPath, FormatOptions& options);

}  // namespace cardwright
