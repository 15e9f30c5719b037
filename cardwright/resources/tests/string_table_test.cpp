// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/string_table.h"

#include <gtest/gtest.h>

namespace cardwright {
namespace {

TEST(StringTable, HoldsEveryIdFrom202To290AndTheMenuText) {
  EXPECT_EQ(LoadString(101), "About Cardwright(&A)...");
  for (int id = 202; id <= 290; ++id) EXPECT_FALSE(LoadString(id).empty()) << id;
}

TEST(StringTable, KeepsLineBreaksQuotesAndOuterBlanks) {
  EXPECT_EQ(LoadString(207), "Do not remove the drive during formatting. \nAre you sure you want to format?");
  EXPECT_EQ(LoadString(227), " ");
  EXPECT_EQ(LoadString(254),
            "\nOverWrite FORMAT\n(\"Flash Erase\" operation has been canceled because this device didn't support it.)");
  EXPECT_EQ(LoadString(261),
            "Please use this application in the Win32 platform\n\"Microsoft Windows XP\" or \"Microsoft Windows "
            "Vista\", \"Microsoft Windows 7\". ");
  EXPECT_EQ(LoadString(248), "Format   0%");
}

TEST(StringTable, UnknownIdsGiveAnEmptyText) {
  for (int id : {0, -1, 100, 102, 201, 291, 1000}) EXPECT_EQ(LoadString(id), "") << id;
}

TEST(StringTable, TrademarkLineIsOneLine) {
  EXPECT_EQ(LoadString(272).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace cardwright
