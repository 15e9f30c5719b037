// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/volume_label.h"

#include <gtest/gtest.h>

namespace cardwright {
namespace {

TEST(VolumeLabel, ProblemsByFileSystem) {
  struct Case {
    std::u16string label;
    uint32_t onFat;
    uint32_t onExFat;
  };
  const Case cases[] = {
      {u"", 0, 0},
      {u"CARD", 0, 0},
      {u"ElevenChars", 0, 0},
      {u"TwelveCharsX", kLabelTooLong, kLabelTooLong},
      {u"A+B", kLabelCharacterNotAllowed, 0},
      {u"A.B,C;D=E[F]", kLabelCharacterNotAllowed | kLabelTooLong, kLabelTooLong},
      {u"A?B", kLabelCharacterNotAllowed, kLabelCharacterNotAllowed},
      {u"A\\B", kLabelCharacterNotAllowed, kLabelCharacterNotAllowed},
      {u"A\tB", kLabelControlCharacter, kLabelControlCharacter},
      {u"+\u0001", kLabelCharacterNotAllowed | kLabelControlCharacter, kLabelControlCharacter},
      {u"\u20AC", kLabelCharacterNotAllowed, 0},  // no euro sign in the OEM code page: it becomes '?'
      {u"\u4E2D\u6587", kLabelCharacterNotAllowed, 0},
      {u"\u00E9t\u00E9", 0, 0},
  };
  for (const Case& c : cases) {
    const VolumeLabelForms forms = PrepareVolumeLabel(c.label);
    EXPECT_EQ(CheckVolumeLabel(forms, FileSystemKind::Fat32), c.onFat) << testing::PrintToString(c.label);
    EXPECT_EQ(CheckVolumeLabel(forms, FileSystemKind::Fat12), c.onFat);
    EXPECT_EQ(CheckVolumeLabel(forms, FileSystemKind::ExFat), c.onExFat) << testing::PrintToString(c.label);
  }
}

TEST(VolumeLabel, FormsUpperCaseOnlyTheFatLabel) {
  const VolumeLabelForms forms = PrepareVolumeLabel(u"my card \u00E9");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(forms.oemLabel.data())), "MY CARD \x82");
  EXPECT_EQ(std::u16string(forms.oemLabelWide.data()), u"MY CARD \u00E9");  // only a to z change
  EXPECT_EQ(std::u16string(forms.exfatLabel.data()), u"my card \u00E9");
}

TEST(VolumeLabel, ShortFormsAlwaysEndWithinTheirField) {
  const std::u16string longLabel(80, u'\u00E9');  // two UTF-8 bytes each: 31 fit the conversion buffer
  const VolumeLabelForms forms = PrepareVolumeLabel(longLabel);
  EXPECT_EQ(forms.oemLabel[11], 0);
  EXPECT_EQ(std::u16string(forms.exfatLabel.data()).size(), 11u);
  EXPECT_EQ(forms.exfatLabel[11], 0);
  EXPECT_EQ(CheckVolumeLabel(forms, FileSystemKind::ExFat), kLabelTooLong);

  // A character outside the basic plane is two units; a label of 5 and a half of them is cut whole.
  const VolumeLabelForms pairs = PrepareVolumeLabel(u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600");
  EXPECT_EQ(std::u16string(pairs.exfatLabel.data()).size(), 10u);
  EXPECT_EQ(CheckVolumeLabel(pairs, FileSystemKind::ExFat), kLabelTooLong);
}

}  // namespace
}  // namespace cardwright
