// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Conversions between UTF-16 text and the byte forms a volume label takes on disk. Each one writes at
// most the given number of bytes or units and drops whole characters that do not fit, so the result
// always ends on a character boundary.
namespace cardwright {

// The OEM code page of FAT short names: CP437. A character CP437 cannot encode (or a lone surrogate)
// becomes '?'.
std::string Utf16ToOem(std::u16string_view text, std::size_t maxBytes);
std::u16string OemToUtf16(std::string_view bytes, std::size_t maxUnits);

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text, std::size_t maxBytes);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text, std::size_t maxUnits);

// Strict decoding for text that comes from outside (command-line arguments): nullopt when the bytes
// are not valid UTF-8.
std::optional<std::u16string> DecodeUtf8Strict(std::string_view text);

}  // namespace cardwright
