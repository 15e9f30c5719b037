// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/text_conversion.h"

#include <gtest/gtest.h>

namespace cardwright {
namespace {

TEST(OemCodePage, EncodesCp437AndReplacesWhatItCannotHold) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"ABC 123", "ABC 123"},
      {u"\u00E9\u00C7\u00F1", "\x82\x80\xA4"},   // letters CP437 has
      {u"\u03C3", "\xE5"},                       // sigma is the byte that marks deleted entries
      {u"\u20AC\u4E2D", "??"},                   // no euro sign, no CJK in CP437
      {std::u16string(1, char16_t(0xD800)), "?"},  // lone surrogate
      {u"\U0001F600", "?"},                      // one character outside the BMP is one byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToOem(c.text, 63), c.bytes);
    if (c.bytes.find('?') == std::string::npos) {
      EXPECT_EQ(OemToUtf16(c.bytes, 63), c.text);
    }
  }
}

TEST(OemCodePage, StopsAtTheLimit) {
  EXPECT_EQ(Utf16ToOem(u"ABCDEFGHIJKLMNOP", 11), "ABCDEFGHIJK");
  EXPECT_EQ(OemToUtf16("ABCDEFGHIJKLMNOP", 11), u"ABCDEFGHIJK");
  EXPECT_EQ(OemToUtf16(std::string("\x05\x7F", 2), 11), std::u16string(u"\u0005\u007F"));
}

TEST(Utf8, RoundTripsAndTruncatesOnCharacterBoundaries) {
  const std::u16string text = u"a\u00E9\u4E2D\U0001F600";  // 1 + 2 + 3 + 4 bytes
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text, 63), 63), text);
  EXPECT_EQ(Utf16ToUtf8(text, 9).size(), 6u);           // the emoji does not fit whole
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text, 63), 4), u"a\u00E9\u4E2D");  // neither does its pair
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00)), 63), "\xEF\xBF\xBD");
}

TEST(Utf8, StrictDecodingRejectsMalformedInput) {
  EXPECT_EQ(DecodeUtf8Strict("Card \xC3\xA9"), std::u16string(u"Card \u00E9"));
  EXPECT_FALSE(DecodeUtf8Strict("\xC3"));             // truncated
  EXPECT_FALSE(DecodeUtf8Strict("\xC0\xAF"));         // overlong
  EXPECT_FALSE(DecodeUtf8Strict("\xED\xA0\x80"));     // encoded surrogate
  EXPECT_FALSE(DecodeUtf8Strict("\xFF"));
}

}  // namespace
}  // namespace cardwright
