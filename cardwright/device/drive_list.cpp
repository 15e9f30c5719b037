// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/drive_list.h"

#include <algorithm>
#include <cctype>

#include "cardwright/device/drive_media.h"

namespace cardwright {
namespace {

constexpr std::size_t kEntryLength = 2;  // a drive letter and a colon

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The display of a drive that cannot be formatted: the plain card, no size, no label.
CardSizeView Refused(int instructionTextId) {
  CardSizeView view;
  view.picture = CardPicture::NotSupported;
  view.instructionTextId = instructionTextId;
  view.sizeValue = ShownText{kMessageNoSize, {}};
  return view;
}

}  // namespace

std::string RootPathOf(const std::string& entry) { return entry.size() == kEntryLength ? entry + "\\" : entry; }

std::string DriveListView::SelectedRoot() const {
  if (selected < 0 || static_cast<std::size_t>(selected) >= entries.size()) return {};
  return RootPathOf(entries[static_cast<std::size_t>(selected)]);
}

DriveListView RefreshDriveList(DeviceState& state, const std::string& previousEntry, FormatOptions& options) {
  DriveListView view;
  for (const std::string& root : state.platform.drives.LogicalDriveStrings()) {
    if (IsListedDrive(state, root)) view.entries.push_back(Upper(root.substr(0, kEntryLength)));
  }
  if (view.entries.empty()) return view;

  const auto previous = std::find(view.entries.begin(), view.entries.end(), Upper(previousEntry));
  view.selected = previous == view.entries.end() ? 0 : static_cast<int>(previous - view.entries.begin());
  view.listEnabled = true;
  view.card = ShowCardSize(state, view.SelectedRoot(), options);
  return view;
}

CardSizeView SelectDrive(DeviceState& state, const std::string& entry, FormatOptions& options) {
  CardSizeView view = ShowCardSize(state, RootPathOf(entry), options);
  options.sizeAdjustment = 0;
  return view;
}

int CheckEraseAvailability(DeviceState& state, bool checkApiMode, const std::string& rootPath, FormatOptions& options) {
  if (!checkApiMode || ProbeFlashErase(state, rootPath) == 1) return 1;
  DropFlashErase(options);
  return 0;
}

CardSizeView ShowCardSize(DeviceState& state, const std::string& rootPath, FormatOptions& options) {
  const int prepared = PrepareSizeQuery(state, rootPath);
  if (prepared == kSizeQueryWriteProtected) {
    options.sizeAdjustAvailable = 0;
    return Refused(kMessageWriteProtected);
  }
  CardCapacity capacity;
  const bool queried = prepared == kSizeQueryReady && QueryCardCapacity(state, rootPath, capacity);
  if (queried) options.sizeAdjustAvailable = 1;
  if (!queried || !IsSupportedCapacity(capacity)) return Refused(kMessageDriveNotSupported);

  CardSizeView view;
  view.picture = PictureForCapacity(capacity.Bytes());
  view.formatEnabled = true;
  if (capacity.Bytes() == kUndeterminedCardBytes) {
    view.sizeValue = ShownText{kMessageSizeUnknown, {}};
    view.sizeUnit = "   ";
    return view;
  }
  const SizeText size = CardSizeText(capacity.Bytes());
  view.sizeValue = ShownText{0, size.value};
  view.sizeUnit = size.unit;
  if (state.platform.drives.VolumeInformation(rootPath, &view.label) != 0) view.label.clear();
  view.labelEnabled = true;
  return view;
}

}  // namespace cardwright
