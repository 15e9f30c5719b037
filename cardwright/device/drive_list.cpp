// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/drive_list.h"

#include <algorithm>
#include <cctype>
#include <limits>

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

// The card's picture, size and label for a capacity the card holds.
CardSizeView ShowCapacity(DeviceState& state, const std::string& rootPath, const CardCapacity& capacity) {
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

// A card this user may open only once authorized: what the system tells of it without opening it, so
// that listing cards asks for no password; the run asks, once, when the user presses Format.
CardSizeView ShowUnopenedCard(DeviceState& state, const std::string& rootPath, FormatOptions& options) {
  uint64_t bytes = 0;
  bool readOnly = false;
  if (!state.platform.drives.MediumFacts(rootPath, bytes, readOnly)) return Refused(kMessageDriveNotSupported);
  if (readOnly) {
    options.sizeAdjustAvailable = 0;
    return Refused(kMessageWriteProtected);
  }
  const CardCapacity capacity{
      static_cast<uint32_t>(std::min<uint64_t>(bytes / kSectorBytes, std::numeric_limits<uint32_t>::max())),
      kSectorBytes};
  if (bytes > kMaxCardBytes || !IsSupportedCapacity(capacity)) return Refused(kMessageDriveNotSupported);
  options.sizeAdjustAvailable = 1;
  return ShowCapacity(state, rootPath, capacity);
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
  platform::DeviceBroker& broker = state.platform.broker;
  (void)broker.TakeRefusal();  // an earlier step's, not this card's
  const int prepared = PrepareSizeQuery(state, rootPath);
  if (prepared == kSizeQueryWriteProtected) {
    options.sizeAdjustAvailable = 0;
    return Refused(kMessageWriteProtected);
  }
  CardCapacity capacity;
  const bool queried = prepared == kSizeQueryReady && QueryCardCapacity(state, rootPath, capacity);
  if (queried) options.sizeAdjustAvailable = 1;
  // Opening the card would have needed the user's authorization, which only a run asks for.
  const bool unauthorized = !queried && platform::IsAuthorizationRefusal(broker.TakeRefusal());
  if (unauthorized) return ShowUnopenedCard(state, rootPath, options);
  if (!queried || !IsSupportedCapacity(capacity)) return Refused(kMessageDriveNotSupported);
  return ShowCapacity(state, rootPath, capacity);
}

}  // namespace cardwright
