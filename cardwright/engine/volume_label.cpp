// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/volume_label.h"

#include <algorithm>
#include <string_view>

#include "cardwright/platform/text_conversion.h"

namespace cardwright {
namespace {

constexpr std::size_t kLabelUnits = 11;
constexpr std::size_t kLongUnits = 21;
constexpr std::size_t kConversionBytes = 63;  // the longest label taken from the text

constexpr std::u16string_view kNotAllowedOnFat = u"\"*+,./:;<=>?[\\]|";
constexpr std::u16string_view kNotAllowedOnExFat = u"\"*/:<>?\\|";

template <std::size_t Size>
void CopyInto(std::array<char16_t, Size>& field, const std::u16string& text) {
  std::copy_n(text.begin(), std::min(text.size(), Size - 1), field.begin());
}

std::u16string UpperCaseAscii(std::u16string text) {
  for (char16_t& unit : text) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return text;
}

template <std::size_t ShortSize, std::size_t LongSize>
uint32_t CheckForms(const std::array<char16_t, ShortSize>& shortForm, const std::array<char16_t, LongSize>& longForm,
                    std::u16string_view notAllowed) {
  uint32_t problems = 0;
  for (std::size_t pos = 0; pos <= kLabelUnits; ++pos) {
    const char16_t unit = shortForm[pos];
    if (unit == 0) {
      if (longForm[pos] != 0) problems |= kLabelTooLong;
      break;
    }
    if (unit < 0x20) {
      problems |= kLabelControlCharacter;
      break;
    }
    if (notAllowed.find(unit) != std::u16string_view::npos) problems |= kLabelCharacterNotAllowed;
  }
  return problems;
}

}  // namespace

VolumeLabelForms PrepareVolumeLabel(const std::u16string& text) {
  VolumeLabelForms forms;
  const std::u16string upper = UpperCaseAscii(text.substr(0, kConversionBytes));

  const std::string oem = Utf16ToOem(upper, kLabelUnits);
  std::copy(oem.begin(), oem.end(), forms.oemLabel.begin());
  CopyInto(forms.oemLabelWide, OemToUtf16(oem, kLabelUnits));
  CopyInto(forms.oemLabelLong, OemToUtf16(Utf16ToOem(upper, kConversionBytes), kLongUnits));

  const std::string utf8 = Utf16ToUtf8(text, kConversionBytes);
  CopyInto(forms.exfatLabel, Utf8ToUtf16(utf8, kLabelUnits));
  CopyInto(forms.exfatLabelLong, Utf8ToUtf16(utf8, kLongUnits));
  return forms;
}

uint32_t CheckVolumeLabel(const VolumeLabelForms& forms, FileSystemKind kind) {
  if (kind == FileSystemKind::ExFat) return CheckForms(forms.exfatLabel, forms.exfatLabelLong, kNotAllowedOnExFat);
  return CheckForms(forms.oemLabelWide, forms.oemLabelLong, kNotAllowedOnFat);
}

}  // namespace cardwright
