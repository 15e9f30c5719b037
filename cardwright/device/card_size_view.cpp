// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/card_size_view.h"

#include <array>
#include <cstdio>

namespace cardwright {
namespace {

constexpr uint64_t kSdMaxBytes = uint64_t{1} << 31;
constexpr uint64_t kSdhcMaxBytes = uint64_t{1} << 35;
constexpr uint16_t kLargeSectorBytes = 2048;

// One row of the size table: from `fromUnits` 512-byte units on, the value is units / 2^shift with
// `decimals` decimals cut.
struct SizeRow {
  uint64_t fromUnits;
  int shift;
  int decimals;
  const char* unit;
};

constexpr std::array<SizeRow, 8> kSizeRows = {{
    {uint64_t{1} << 31, 31, 2, "TB"},
    {209'715'200, 21, 0, "GB"},
    {20'971'520, 21, 1, "GB"},
    {2'097'152, 21, 2, "GB"},
    {204'800, 11, 0, "MB"},
    {20'480, 11, 1, "MB"},
    {2'048, 11, 2, "MB"},
    {0, 1, 0, "KB"},
}};

// units / 2^shift cut to `decimals` decimals, in whole numbers so nothing rounds.
std::string CutDecimal(uint64_t units, int shift, int decimals) {
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const uint64_t scaled = units * scale >> shift;
  char text[32];
  if (decimals == 0) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(scaled));
  } else {
    std::snprintf(text, sizeof text, "%llu.%0*llu", static_cast<unsigned long long>(scaled / scale), decimals,
                  static_cast<unsigned long long>(scaled % scale));
  }
  return text;
}

}  // namespace

bool IsSupportedCapacity(const CardCapacity& capacity) {
  return capacity.Bytes() <= kMaxCardBytes && !(capacity.sectors == 0 && capacity.sectorBytes == kLargeSectorBytes);
}

CardPicture PictureForCapacity(uint64_t bytes) {
  if (bytes <= kSdMaxBytes) return CardPicture::Sd;
  if (bytes <= kSdhcMaxBytes) return CardPicture::Sdhc;
  return CardPicture::Sdxc;
}

SizeText CardSizeText(uint64_t bytes) {
  const uint64_t units = bytes / kSectorBytes;
  for (const SizeRow& row : kSizeRows) {
    if (units >= row.fromUnits) return SizeText{CutDecimal(units, row.shift, row.decimals), row.unit};
  }
  return {};
}

}  // namespace cardwright
