// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/sd_registers.h"

#include <gtest/gtest.h>

#include <string>

namespace cardwright {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The CSDs of real cards of each capacity class.
const std::string kSdscCsd = "005e00325f5983c9f6dbff8f9640002a";  // 1 GB, 512-byte blocks
const std::string kSdhcCsd = "400e00325b5900003b377f800a404000";  // 8 GB
const std::string kSdxcCsd = "400e00325b590001dbd37f800a404000";  // 64 GB
const std::string kScr60 = "0235848300000000";                    // version 6.x, CMD20 and CMD23

SdRegisters Decode(std::string cid, std::string csd, std::string scr, std::string ssr) {
  return DecodeSdRegisters({std::move(cid), std::move(csd), std::move(scr), std::move(ssr)});
}

// The SD status, word by word from the first: bus width and card type, protected area, then the
// classes and allocation units; the other nine words are the maker's.
std::string Status(const std::string& words, const std::string& makers = std::string(9 * 8, '0')) {
  return words + makers + "\n";
}

TEST(SdRegisters, CidNamesTheMakerAndTheMonth) {
  struct Case {
    const char* what;
    std::string cid;
    std::string product;
    uint16_t year;
    uint8_t month;
  };
  const Case cases[] = {
      {"a card of September 2018", "035344534c3332478018a3f0c301295d", "SL32G", 2018, 9},
      {"the first month the date can hold", "035344534c3332478018a3f0c300015d", "SL32G", 2000, 1},
      {"the last month the date can hold", "035344534c3332478018a3f0c30ffc5d", "SL32G", 2255, 12},
      {"reserved bits before the date set", "035344534c3332478018a3f0c3f1295d", "SL32G", 2018, 9},
      {"no month", "035344534c3332478018a3f0c301205d", "SL32G", 2018, 0},
      {"a month code past December", "035344534c3332478018a3f0c3012d5d", "SL32G", 2018, 0},
      {"a name that is not text", "0353440000ff4c47801234567801295d", "??\?LG", 2018, 9},
  };
  for (const Case& c : cases) {
    const SdRegisters r = Decode(c.cid, "", "", "");
    ASSERT_TRUE(r.cid) << c.what;
    EXPECT_EQ(r.cid->manufacturerId, 3) << c.what;
    EXPECT_EQ(r.cid->oemId, "SD") << c.what;
    EXPECT_EQ(r.cid->productName, c.product) << c.what;
    EXPECT_EQ(r.cid->year, c.year) << c.what;
    EXPECT_EQ(r.cid->month, c.month) << c.what;
  }
  const CardIdentification first = *Decode(cases[0].cid, "", "", "").cid;
  EXPECT_EQ(first.revisionMajor, 8);
  EXPECT_EQ(first.revisionMinor, 0);
  EXPECT_EQ(first.serial, 0x18a3f0c3u);
}

TEST(SdRegisters, CsdGivesTheCapacityOfEachStructure) {
  struct Case {
    const char* what;
    std::string csd;
    uint32_t structure;
    uint64_t bytes;
    bool permanentWriteProtect;
  };
  const Case cases[] = {
      {"SDSC, 1 GB in 512-byte blocks", kSdscCsd, 0, 1'017'118'720, false},
      {"SDSC, 2 GB in 1024-byte blocks", "005e00325f5a83fff6dbff8f9640002a", 0, 2'147'483'648, false},
      {"SDHC, 8 GB", kSdhcCsd, 1, 7'948'206'080, false},
      {"SDXC, 64 GB", kSdxcCsd, 1, 63'864'569'856, false},
      {"SDUC, 4 TiB", "800e00325b59007fffff7f800a404000", 2, 4'398'046'511'104, false},
      {"SDHC with its reserved bits set", "7f0e00325b590fc03b377f800a404000", 1, 7'948'206'080, false},
      {"SDHC, write-protected for good", "400e00325b5900003b377f800a406000", 1, 7'948'206'080, true},
      {"a reserved structure", "c00e00325b5900003b377f800a404000", 3, 0, false},
  };
  for (const Case& c : cases) {
    const SdRegisters r = Decode("", c.csd + "\n", "", "");
    ASSERT_TRUE(r.csd) << c.what;
    EXPECT_EQ(r.csd->structure, c.structure) << c.what;
    EXPECT_EQ(r.csd->capacityBytes, c.bytes) << c.what;
    EXPECT_EQ(r.csd->permanentWriteProtect, c.permanentWriteProtect) << c.what;
  }
}

TEST(SdRegisters, ScrNamesTheVersion) {
  struct Case {
    std::string scr;
    std::string version;
    bool version3;
    bool erasedReadsAsOnes;
    uint8_t commands;
  };
  const Case cases[] = {
      {"0025000000000000", "1.0", false, false, 0},
      {"0125000000000000", "1.1", false, false, 0},
      {"02b5000000000000", "2.0", false, true, 0},
      {"0235800100000000", "3.0", true, false, 1},
      {"0235840000000000", "4.x", true, false, 0},
      {kScr60, "6.x", true, false, 3},
      {"023584b3ffffffff", "6.x", true, false, 3},  // reserved and maker's bits set
      {"0335000000000000", "", false, false, 0},    // an SD_SPEC code nobody defined
  };
  for (const Case& c : cases) {
    const SdRegisters r = Decode("", "", c.scr, "");
    ASSERT_TRUE(r.scr) << c.scr;
    EXPECT_EQ(r.scr->specVersion, c.version) << c.scr;
    EXPECT_EQ(r.scr->version3OrLater, c.version3) << c.scr;
    EXPECT_EQ(r.scr->erasedReadsAsOnes, c.erasedReadsAsOnes) << c.scr;
    EXPECT_EQ(r.scr->commands, c.commands) << c.scr;
    EXPECT_TRUE(r.scr->bus1Bit && r.scr->bus4Bit) << c.scr;
  }
}

TEST(SdRegisters, StatusGivesClassesAllocationUnitAndEraseFigures) {
  // A U3 V30 A2 card of class 10 with an 80 MiB protected area, allocation units of 4 MiB, erasing
  // one unit in 2 s plus 1 s, with discard.
  const std::string words = "80000000" "05000000" "04009000" "0109391e" "00080000" "00020000" "02000000";
  const SdRegisters r = Decode("", kSdhcCsd, kScr60, Status(words));
  ASSERT_TRUE(r.status);
  const SdStatus& s = *r.status;
  EXPECT_EQ(s.busWidth, 4);
  EXPECT_EQ(s.protectedAreaBytes, 80 * kMiB);
  EXPECT_EQ(s.speedClass, 10);
  EXPECT_EQ(s.uhsGrade, 3);
  EXPECT_EQ(s.videoClass, 30);
  EXPECT_EQ(s.applicationClass, 2);
  EXPECT_EQ(s.auBytes, 4 * kMiB);
  EXPECT_EQ(s.uhsAuBytes, 4 * kMiB);
  EXPECT_EQ(s.videoAuMegabytes, 8);
  EXPECT_EQ(s.eraseSize, 1);
  EXPECT_EQ(s.eraseTimeoutSeconds, 2);
  EXPECT_EQ(s.eraseOffsetSeconds, 1);
  EXPECT_TRUE(s.discard);
  EXPECT_FALSE(s.fule);

  // The reserved bits and the maker's words set change none of it.
  const std::string reservedSet = "80000000" "05000000" "04009f00" "0109391e" "fc080000" "00020000" "02000000";
  const SdRegisters noisy = Decode("", kSdhcCsd, kScr60, Status(reservedSet, std::string(9 * 8, 'f')));
  ASSERT_TRUE(noisy.status);
  EXPECT_EQ(noisy.status->auBytes, 4 * kMiB);
  EXPECT_EQ(noisy.status->videoAuMegabytes, 8);
  EXPECT_EQ(noisy.status->applicationClass, 2);
  EXPECT_EQ(noisy.status->eraseSize, 1);
}

TEST(SdRegisters, StatusCodesTheSdRulesReserve) {
  struct Case {
    const char* what;
    std::string words;  // the third to the sixth word
    std::string scr;
    uint64_t auBytes;
    int speedClass;
    int uhsGrade;
    int videoClass;
    int applicationClass;
  };
  const Case cases[] = {
      {"no classes at all", "00000000" "00000000" "00000000" "00000000", kScr60, 0, 0, 0, 0, 0},
      {"8 MiB units on a version 3.0 card", "0100a000" "00000000" "00000000" "00000000", kScr60, 8 * kMiB, 2, 0, 0,
       0},
      {"8 MiB units on a version 2.0 card", "0100a000" "00000000" "00000000" "00000000", "0235000000000000", 0, 2,
       0, 0, 0},
      {"64 MiB units", "0300f000" "00001000" "00000000" "00000000", kScr60, 64 * kMiB, 6, 1, 0, 0},
      {"reserved codes", "05009000" "00002007" "00000000" "00030000", kScr60, 4 * kMiB, kReservedClass,
       kReservedClass, kReservedClass, kReservedClass},
  };
  for (const Case& c : cases) {
    const SdRegisters r = Decode("", kSdhcCsd, c.scr, Status("80000000" "00000000" + c.words + "00000000"));
    ASSERT_TRUE(r.status) << c.what;
    EXPECT_EQ(r.status->auBytes, c.auBytes) << c.what;
    EXPECT_EQ(r.status->speedClass, c.speedClass) << c.what;
    EXPECT_EQ(r.status->uhsGrade, c.uhsGrade) << c.what;
    EXPECT_EQ(r.status->videoClass, c.videoClass) << c.what;
    EXPECT_EQ(r.status->applicationClass, c.applicationClass) << c.what;
  }
}

TEST(SdRegisters, ProtectedAreaOfAStandardCapacityCardCountsInCapacityUnits) {
  // C_SIZE_MULT 7 and READ_BL_LEN 9: units of 2^18 bytes.
  const SdRegisters r = Decode("", kSdscCsd, "0225000000000000", Status("00000000" "0000000c" + std::string(40, '0')));
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->protectedAreaBytes, 12u << 18);
  const SdRegisters withoutCsd = Decode("", "", "", Status("00000000" "0000000c" + std::string(40, '0')));
  ASSERT_TRUE(withoutCsd.status);
  EXPECT_FALSE(withoutCsd.status->protectedAreaBytes);
}

TEST(SdRegisters, TextsThatDoNotReadGiveNoRegister) {
  const SdRegisters none = Decode("", "", "", "");
  EXPECT_TRUE(none.Empty());
  const SdRegisters broken = Decode("035344534c33324780", "400e00325b59000g3b377f800a404000", "0235",
                                    Status("80000000" "05000000", ""));
  EXPECT_TRUE(broken.Empty());
}

}  // namespace
}  // namespace cardwright
