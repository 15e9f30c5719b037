// SPDX-License-Identifier: GPL-3.0-or-later
#include "sdhost/sd_register_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 16 words of SD status with SIZE_OF_PROTECTED_AREA in the second.
std::string Status(const std::string& protectedArea) {
  return "00000000" + protectedArea + std::string(14 * 8, '0') + "\n";
}

TEST(SdProtectedSectors, FollowsTheCardsCapacityClass) {
  struct Case {
    const char* what;
    std::string status;
    std::string csd;
    uint32_t sectors;
  };
  const Case cases[] = {
      // High capacity (CSD version 2.0): the field counts bytes.
      {"SDHC, 80 MiB protected", Status("05000000"), "400e00325b5900003b377f800a404000", 0x28000},
      {"SDHC, none protected", Status("00000000"), "400e00325b5900003b377f800a404000", 0},
      // Standard capacity (CSD version 1.0): READ_BL_LEN 9 and C_SIZE_MULT 7 make units of 2^18 bytes.
      {"SDSC, 12 units", Status("0000000c"), "005e00325f5983c9f6dbff8f9640002a", 12 * 512},
      {"SDSC, upper-case digits", Status("0000000C"), "005E00325F5983C9F6DBFF8F9640002A", 12 * 512},
      {"status too short", "0000000005000000", "400e00325b5900003b377f800a404000", 0},
      {"not hexadecimal", Status("0500000g"), "400e00325b5900003b377f800a404000", 0},
      {"no CSD", Status("05000000"), "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SdProtectedSectors(c.status.c_str(), c.csd.c_str()), c.sectors) << c.what;
}

}  // namespace
