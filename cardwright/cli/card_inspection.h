// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardwright/device/sector_device.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright::cli {

// One on-card field next to the value the layout rules give it.
struct InspectedField {
  std::string area;  // "partition table" or "boot sector"
  std::string name;  // the field's name in the on-card record
  std::string expected;
  std::string found;
  bool follows = false;
  bool numeric = false;  // expected and found are decimal numbers, not text
};

enum class InspectionStatus {
  Follows,     // every field has the value the rules give it
  Differs,     // at least one field does not, or the card gets no layout at all
  Unreadable,  // the card did not answer its size or a read
};

struct CardInspection {
  InspectionStatus status = InspectionStatus::Unreadable;
  int cardStatus = 0;  // the library's status when unreadable
  uint32_t userSectors = 0;
  uint32_t protectedSectors = 0;
  bool hasLayout = false;     // false: the card's size is refused
  bool sizeAdjusted = false;  // the card was compared with the layout of its size adjusted to cylinders
  // Not 0: the card was compared with the layout of a card of this many sectors, where its partition
  // ends: a card laid out at the size it keeps (format --fit).
  uint32_t fittedSectors = 0;
  FileSystemKind fsKind = FileSystemKind::None;
  std::vector<InspectedField> fields;
};

// Reads the card's partition table and boot sector and compares them, field by field, with what
// the engine writes for a card of its capacity (formatted with or without size adjustment, whichever
// the card's partition says), or for a card as large as its partition's end when the partition ends
// before the card does. Reads only.
CardInspection InspectCard(SectorDevice& card);

}  // namespace cardwright::cli
