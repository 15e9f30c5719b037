// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/card_capacity.h"

namespace cardwright {

// The card pictures of the main dialog, by control id; they share one place and at most one shows.
enum class CardPicture : int { NoDrive = 1012, NotSupported = 1010, Sd = 1014, Sdhc = 1019, Sdxc = 1020 };

// Message ids the capacity display shows.
inline constexpr int kMessageFormatInstruction = 206;
inline constexpr int kMessageWriteProtected = 209;
inline constexpr int kMessageDriveNotSupported = 221;
inline constexpr int kMessageNoSize = 227;
inline constexpr int kMessageSizeUnknown = 253;

// A text of the dialog: a string-table message, looked up when it is shown, or a text of its own.
struct ShownText {
  int messageId = 0;  // 0: `text` stands
  std::string text;
  bool operator==(const ShownText&) const = default;
};

// What the capacity display puts in the main dialog's controls for the selected drive. The default
// is the display without a drive.
struct CardSizeView {
  CardPicture picture = CardPicture::NoDrive;
  int instructionTextId = kMessageFormatInstruction;
  bool formatEnabled = false;
  ShownText sizeValue;
  std::string sizeUnit;
  std::string label;
  bool labelEnabled = false;
  bool operator==(const CardSizeView&) const = default;
};

// The largest card the program formats: 2 TiB.
inline constexpr uint64_t kMaxCardBytes = uint64_t{1} << 41;
// The capacity of a card that reports the largest sector count: its real size is unknown.
inline constexpr uint64_t kUndeterminedCardBytes = kMaxCardBytes - kSectorBytes;

// At most 2 TiB, and not a card that reports no sectors of 2048 bytes.
bool IsSupportedCapacity(const CardCapacity& capacity);

// SD up to 2 GiB, SDHC up to 32 GiB, SDXC above.
CardPicture PictureForCapacity(uint64_t bytes);

// The size value and its unit. The units are powers of 1024 although they read KB, MB, GB and TB, and
// decimals are cut, never rounded: 3,965,190,144 bytes show as "3.69" "GB".
struct SizeText {
  std::string value;
  std::string unit;
  bool operator==(const SizeText&) const = default;
};
SizeText CardSizeText(uint64_t bytes);

}  // namespace cardwright
