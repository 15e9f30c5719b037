// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/card_size_view.h"

#include <gtest/gtest.h>

namespace cardwright {
namespace {

constexpr uint64_t kUnit = 512;

TEST(CardSizeText, CutsDecimalsAndReadsPowersOf1024) {
  const std::pair<uint64_t, SizeText> cases[] = {
      {0, {"0", "KB"}},
      {2'047 * kUnit, {"1023", "KB"}},  // 1023.5 is cut, not rounded
      {2'048 * kUnit, {"1.00", "MB"}},
      {20'479 * kUnit, {"9.99", "MB"}},
      {20'480 * kUnit, {"10.0", "MB"}},
      {204'799 * kUnit, {"99.9", "MB"}},
      {204'800 * kUnit, {"100", "MB"}},
      {2'097'151 * kUnit, {"1023", "MB"}},
      {2'097'152 * kUnit, {"1.00", "GB"}},
      {3'965'190'144, {"3.69", "GB"}},
      {20'971'519 * kUnit, {"9.99", "GB"}},
      {209'715'200 * kUnit, {"100", "GB"}},
      {(uint64_t{1} << 31) * kUnit - kUnit, {"1023", "GB"}},
      {(uint64_t{1} << 31) * kUnit, {"1.00", "TB"}},
      {(uint64_t{1} << 32) * kUnit - kUnit, {"1.99", "TB"}},
      {(uint64_t{1} << 32) * kUnit, {"2.00", "TB"}},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(CardSizeText(bytes), text) << bytes;
}

TEST(CardPicture, FollowsTheCardClassBoundaries) {
  const std::pair<uint64_t, CardPicture> cases[] = {
      {0, CardPicture::Sd},
      {uint64_t{1} << 31, CardPicture::Sd},
      {(uint64_t{1} << 31) + kUnit, CardPicture::Sdhc},
      {uint64_t{1} << 35, CardPicture::Sdhc},
      {(uint64_t{1} << 35) + kUnit, CardPicture::Sdxc},
      {kMaxCardBytes, CardPicture::Sdxc},
  };
  for (const auto& [bytes, picture] : cases) EXPECT_EQ(PictureForCapacity(bytes), picture) << bytes;
}

TEST(CardCapacitySupport, RefusesNoSectorsOf2048BytesAndMoreThan2TiB) {
  const std::pair<CardCapacity, bool> cases[] = {
      {{0, 512}, true},
      {{0, 2048}, false},
      {{1, 2048}, true},
      {{0xFFFFFFFF, 512}, true},
      {{uint32_t{1} << 29, 4096}, true},  // exactly 2 TiB
      {{(uint32_t{1} << 29) + 1, 4096}, false},
  };
  for (const auto& [capacity, supported] : cases) {
    EXPECT_EQ(IsSupportedCapacity(capacity), supported) << capacity.sectors << " x " << capacity.sectorBytes;
  }
}

}  // namespace
}  // namespace cardwright
