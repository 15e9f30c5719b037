// SPDX-License-Identifier: GPL-3.0-or-later
// The code-page and UTF conversions of volume labels and command-line text: within their limits,
// ending on a character boundary, and the strict and lenient UTF-8 readers agreeing on valid text.
#include <cstring>
#include <string>

#include "cardwright/fuzz/fuzz_input.h"
#include "cardwright/fuzz/utf8_check.h"
#include "cardwright/platform/text_conversion.h"

using namespace cardwright;
using cardwright::fuzz::Require;

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

template <typename Text>
bool StartsWith(const Text& text, const Text& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsInsidePair(const std::u16string& cut, const std::u16string& whole) {
  return !cut.empty() && cut.size() < whole.size() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF &&
         whole[cut.size()] >= 0xDC00 && whole[cut.size()] <= 0xDFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::size_t limit = input.TakeByte() % 48;
  const std::string_view bytes = input.TakeRest();
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);

  const std::u16string fromUtf8 = Utf8ToUtf16(bytes, kNoLimit);
  const std::u16string fromUtf8Cut = Utf8ToUtf16(bytes, limit);
  Require(fromUtf8Cut.size() <= limit && StartsWith(fromUtf8, fromUtf8Cut) && !EndsInsidePair(fromUtf8Cut, fromUtf8),
          "UTF-8 to UTF-16 keeps whole characters within the limit");
  if (const auto strict = DecodeUtf8Strict(bytes)) {
    Require(fuzz::IsValidUtf8(bytes), "only well-formed UTF-8 is accepted");
    Require(*strict == fromUtf8, "strict and lenient reading agree on valid text");
    Require(Utf16ToUtf8(*strict, kNoLimit) == bytes, "valid text goes back to its own bytes");
  } else {
    Require(!fuzz::IsValidUtf8(bytes), "well-formed UTF-8 is accepted");
  }

  const std::string toUtf8 = Utf16ToUtf8(units, kNoLimit);
  const std::string toUtf8Cut = Utf16ToUtf8(units, limit);
  Require(fuzz::IsValidUtf8(toUtf8) && fuzz::IsValidUtf8(toUtf8Cut), "UTF-16 to UTF-8 gives well-formed UTF-8");
  Require(toUtf8Cut.size() <= limit && StartsWith(toUtf8, toUtf8Cut), "UTF-16 to UTF-8 keeps within the limit");

  const std::string toOem = Utf16ToOem(units, kNoLimit);
  const std::string toOemCut = Utf16ToOem(units, limit);
  Require(toOemCut.size() <= limit && StartsWith(toOem, toOemCut), "UTF-16 to the code page keeps within the limit");

  const std::u16string fromOem = OemToUtf16(bytes, kNoLimit);
  const std::u16string fromOemCut = OemToUtf16(bytes, limit);
  Require(fromOemCut.size() <= limit && StartsWith(fromOem, fromOemCut), "the code page to UTF-16 keeps within the limit");
  Require(Utf16ToOem(fromOem, kNoLimit) == bytes, "every code-page byte comes back as itself");
  return 0;
}
