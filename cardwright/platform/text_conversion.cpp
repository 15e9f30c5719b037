// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/text_conversion.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <unordered_map>

namespace cardwright {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kOemDefault = '?';

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Reads one code point from UTF-16 at `pos` and advances it; a lone surrogate yields nullopt.
std::optional<char32_t> NextCodePoint(std::u16string_view text, std::size_t& pos) {
  const char32_t unit = text[pos++];
  if (IsHighSurrogate(unit)) {
    if (pos < text.size() && IsLowSurrogate(text[pos])) {
      const char32_t low = text[pos++];
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return std::nullopt;
  }
  if (IsLowSurrogate(unit)) return std::nullopt;
  return unit;
}

// CP437 as the system's converter knows it, read once: byte -> UTF-16 unit, and the reverse.
struct Cp437Table {
  std::array<char16_t, 256> toUnicode{};
  std::unordered_map<char16_t, uint8_t> fromUnicode;

  Cp437Table() {
    iconv_t cd = iconv_open("UTF-16LE", "CP437");
    for (int b = 0; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[4] = {};
      char* inPtr = &in;
      char* outPtr = out;
      std::size_t inLeft = 1;
      std::size_t outLeft = sizeof out;
      char16_t unit = static_cast<char16_t>(b);  // ASCII fallback if the converter is unavailable
      if (cd != reinterpret_cast<iconv_t>(-1) &&
          iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
          outLeft == 2) {
        unit = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
      }
      toUnicode[static_cast<std::size_t>(b)] = unit;
      fromUnicode.emplace(unit, static_cast<uint8_t>(b));
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

const Cp437Table& Cp437() {
  static const Cp437Table table;
  return table;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

// Decodes one UTF-8 sequence at `pos`; nullopt (and one byte consumed) for an invalid one.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<uint8_t>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07u, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  std::size_t p = pos;
  for (int i = 0; i < extra; ++i, ++p) {
    if (p >= text.size() || (static_cast<uint8_t>(text[p]) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (static_cast<uint8_t>(text[p]) & 0x3Fu);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos = p;
  return cp;
}

}  // namespace

std::string Utf16ToOem(std::u16string_view text, std::size_t maxBytes) {
  const Cp437Table& table = Cp437();
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() && out.size() < maxBytes) {
    const std::optional<char32_t> cp = NextCodePoint(text, pos);
    char byte = kOemDefault;
    if (cp && *cp < 0x10000) {
      auto it = table.fromUnicode.find(static_cast<char16_t>(*cp));
      if (it != table.fromUnicode.end()) byte = static_cast<char>(it->second);
    }
    out.push_back(byte);
  }
  return out;
}

std::u16string OemToUtf16(std::string_view bytes, std::size_t maxUnits) {
  const Cp437Table& table = Cp437();
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size() && out.size() < maxUnits; ++i) {
    out.push_back(table.toUnicode[static_cast<uint8_t>(bytes[i])]);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text, std::size_t maxBytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> cp = NextCodePoint(text, pos);
    const std::string piece = EncodeUtf8(cp.value_or(kReplacement));
    if (out.size() + piece.size() > maxBytes) break;
    out += piece;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text, std::size_t maxUnits) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = NextUtf8(text, pos).value_or(kReplacement);
    const std::size_t units = cp >= 0x10000 ? 2 : 1;
    if (out.size() + units > maxUnits) break;
    AppendUtf16(out, cp);
  }
  return out;
}

std::optional<std::u16string> DecodeUtf8Strict(std::string_view text) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> cp = NextUtf8(text, pos);
    if (!cp) return std::nullopt;
    AppendUtf16(out, *cp);
  }
  return out;
}

}  // namespace cardwright
