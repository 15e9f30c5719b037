// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cardwright/engine/exfat_writer.h"
#include "cardwright/engine/fat_writer.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright {

// The forms a typed label takes. The short forms are what the writers use; the long ones only tell
// whether the label was longer than 11 units. Each short form keeps a terminating zero.
struct VolumeLabelForms {
  OemLabel oemLabel{};                        // upper-cased, in the OEM code page
  std::array<char16_t, 12> oemLabelWide{};    // oemLabel read back
  ExFatLabel exfatLabel{};                    // as typed, through UTF-8 and back
  std::array<char16_t, 21> oemLabelLong{};
  std::array<char16_t, 21> exfatLabelLong{};
};

// Bits of LabelProblemFlags.
inline constexpr uint32_t kLabelCharacterNotAllowed = 1;
inline constexpr uint32_t kLabelControlCharacter = 2;
inline constexpr uint32_t kLabelTooLong = 4;

VolumeLabelForms PrepareVolumeLabel(const std::u16string& text);

// The problems the label has on a volume of the given kind; 0 when it can be written.
uint32_t CheckVolumeLabel(const VolumeLabelForms& forms, FileSystemKind kind);

}  // namespace cardwright
