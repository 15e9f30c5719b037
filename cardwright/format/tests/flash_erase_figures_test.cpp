// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "cardwright/format/flash_erase.h"

namespace cardwright {
namespace {

TEST(FlashEraseFigures, NumbersAreAtLeastEightWideAndThePercentageStopsAt100) {
  EXPECT_EQ(FlashEraseFigures(0, 8192, 62'333'952), "   0% [    8192 / 62333952]");
  EXPECT_EQ(FlashEraseFigures(50, 31'166'976, 62'333'952), "  50% [31166976 / 62333952]");
  EXPECT_EQ(FlashEraseFigures(100, 4'000'000'000u, 4'000'000'000u), " 100% [4000000000 / 4000000000]");
  EXPECT_EQ(FlashEraseFigures(101, 1, 1), " 100% [       1 /        1]");
}

}  // namespace
}  // namespace cardwright
