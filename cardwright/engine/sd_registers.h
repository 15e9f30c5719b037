// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cardwright {

// The register texts the kernel shows for an SD card on an MMC host ("cid", "csd", "scr", "ssr" in
// the card's sysfs folder); empty where it shows none, as for a card behind a USB reader.
struct SdRegisterTexts {
  std::string cid;
  std::string csd;
  std::string scr;
  std::string ssr;
};

// CID: who made the card and when.
struct CardIdentification {
  uint8_t manufacturerId = 0;
  std::string oemId;        // two characters; a byte that is not printable ASCII shows as '?'
  std::string productName;  // five characters, likewise
  uint8_t revisionMajor = 0;
  uint8_t revisionMinor = 0;
  uint32_t serial = 0;
  uint16_t year = 0;  // 2000 to 2255
  uint8_t month = 0;  // 1 to 12; 0 when the card's month code is none of them
};

// CSD: the capacity the card states for itself.
struct CardSpecificData {
  uint32_t structure = 0;      // 0: version 1.0 (SDSC), 1: 2.0 (SDHC, SDXC), 2: 3.0 (SDUC), 3: reserved
  uint64_t capacityBytes = 0;  // of the user area; 0 for the reserved structure
  bool permanentWriteProtect = false;
  bool temporaryWriteProtect = false;
};

// SCR: which version of the SD rules the card follows.
struct SdConfiguration {
  std::string specVersion;     // "1.0", "1.1", "2.0", "3.0", "4.x" to "9.x"; empty when the codes give none
  bool version3OrLater = false;
  bool erasedReadsAsOnes = false;  // erased data reads as 0xFF bytes, else as zeros
  bool bus1Bit = false;
  bool bus4Bit = false;
  uint8_t commands = 0;  // CMD_SUPPORT: 1 CMD20, 2 CMD23, 4 CMD48/49, 8 CMD58/59
};

// A class code that the SD rules reserve: the card claims something this program cannot name.
inline constexpr int kReservedClass = -1;

// SD status: the classes the card claims, its allocation unit and its erase figures.
struct SdStatus {
  uint8_t busWidth = 0;  // 1 or 4 bits; 0 for a reserved code
  bool securedMode = false;
  uint16_t cardType = 0;                    // 0 a regular card, 1 read-only, 2 one-time programmable
  std::optional<uint64_t> protectedAreaBytes;  // needs the CSD
  int speedClass = 0;   // 0 (none), 2, 4, 6, 10, or kReservedClass
  uint8_t performanceMove = 0;  // MB/s when moving data; 0 sequential write, 255 infinite
  uint32_t auBytes = 0;         // the allocation unit; 0 when the card defines none
  uint16_t eraseSize = 0;       // allocation units erased at once; 0 when the card gives no erase figures
  uint8_t eraseTimeoutSeconds = 0;
  uint8_t eraseOffsetSeconds = 0;
  int uhsGrade = 0;         // 0 (none), 1, 3, or kReservedClass
  uint32_t uhsAuBytes = 0;  // the allocation unit of the UHS grade; 0 when none
  int videoClass = 0;       // 0 (none), 6, 10, 30, 60, 90, or kReservedClass
  uint16_t videoAuMegabytes = 0;
  int applicationClass = 0;  // 0 (none), 1, 2, or kReservedClass
  uint8_t performanceEnhance = 0;
  bool discard = false;
  bool fule = false;  // full user-area logical erase
};

// What the registers hold; a register is missing where its text is missing or does not read.
struct SdRegisters {
  std::optional<CardIdentification> cid;
  std::optional<CardSpecificData> csd;
  std::optional<SdConfiguration> scr;
  std::optional<SdStatus> status;

  bool Empty() const { return !cid && !csd && !scr && !status; }
};

SdRegisters DecodeSdRegisters(const SdRegisterTexts& texts);

}  // namespace cardwright
