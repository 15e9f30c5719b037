// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/sd_registers.h"

#include <array>

#include "sdhost/sd_register_fields.h"

namespace cardwright {
namespace {

constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * kKiB;
// CSD 2.0 and 3.0 count the capacity in units of 512 KiB.
constexpr uint64_t kCsdCapacityUnit = 512 * kKiB;
constexpr uint32_t kCidYearOffset = 2000;
// Allocation unit codes above this one name sizes that only cards of version 3.0 and later may have.
constexpr uint32_t kLargestVersion2AuCode = 9;
// UHS allocation unit codes below this one are reserved.
constexpr uint32_t kSmallestUhsAuCode = 7;

// The allocation unit by its code: 16 KiB doubling up to 4 MiB, then the larger steps.
constexpr std::array<uint32_t, 16> kAuBytes = {
    0,        16 * kKiB, 32 * kKiB, 64 * kKiB, 128 * kKiB, 256 * kKiB, 512 * kKiB, 1 * kMiB,
    2 * kMiB, 4 * kMiB,  8 * kMiB,  12 * kMiB, 16 * kMiB,  24 * kMiB,  32 * kMiB,  64 * kMiB,
};

template <std::size_t Words>
bool ReadWords(const std::string& text, std::array<uint32_t, Words>& words) {
  return SdParseWords(text.c_str(), words.data(), static_cast<int>(Words)) != 0;
}

char Printable(uint32_t byte) { return byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?'; }

CardIdentification DecodeCid(const uint32_t* cid) {
  CardIdentification id;
  id.manufacturerId = static_cast<uint8_t>(SdCidManufacturerId(cid));
  const uint32_t oem = SdCidOemId(cid);
  id.oemId = {Printable(oem >> 8), Printable(oem & 0xFF)};
  for (int i = 0; i < kSdCidProductChars; ++i) id.productName += Printable(SdCidProductChar(cid, i));
  const uint32_t revision = SdCidRevision(cid);
  id.revisionMajor = static_cast<uint8_t>(revision >> 4);
  id.revisionMinor = static_cast<uint8_t>(revision & 0xF);
  id.serial = SdCidSerial(cid);
  id.year = static_cast<uint16_t>(kCidYearOffset + SdCidYear(cid));
  const uint32_t month = SdCidMonth(cid);
  id.month = static_cast<uint8_t>(month >= 1 && month <= 12 ? month : 0);
  return id;
}

uint64_t CsdCapacity(const uint32_t* csd) {
  switch (SdCsdStructure(csd)) {
    case 0: {
      const uint64_t blocks = uint64_t{SdCsdSizeVersion1(csd) + 1} << (SdCsdSizeMultiplier(csd) + 2);
      return blocks << SdCsdReadBlockLength(csd);
    }
    case 1:
      return (uint64_t{SdCsdSizeVersion2(csd)} + 1) * kCsdCapacityUnit;
    case 2:
      return (uint64_t{SdCsdSizeVersion3(csd)} + 1) * kCsdCapacityUnit;
    default:
      break;
  }
  return 0;
}

CardSpecificData DecodeCsd(const uint32_t* csd) {
  CardSpecificData data;
  data.structure = SdCsdStructure(csd);
  data.capacityBytes = CsdCapacity(csd);
  data.permanentWriteProtect = SdCsdPermanentWriteProtect(csd) != 0;
  data.temporaryWriteProtect = SdCsdTemporaryWriteProtect(csd) != 0;
  return data;
}

// SD_SPEC names versions 1.0 to 2.0; the later ones add a flag (3.0, 4.x) or a number (5.x and on).
std::string SpecVersion(const uint32_t* scr) {
  switch (SdScrSpec(scr)) {
    case 0:
      return "1.0";
    case 1:
      return "1.1";
    case 2:
      break;
    default:
      return {};
  }
  if (SdScrSpec3(scr) == 0) return "2.0";
  const uint32_t later = SdScrSpecX(scr);
  if (later >= 1 && later <= 5) return std::to_string(later + 4) + ".x";
  if (later != 0) return {};
  return SdScrSpec4(scr) != 0 ? "4.x" : "3.0";
}

SdConfiguration DecodeScr(const uint32_t* scr) {
  SdConfiguration config;
  config.specVersion = SpecVersion(scr);
  config.version3OrLater = SdScrSpec(scr) == 2 && SdScrSpec3(scr) != 0;
  config.erasedReadsAsOnes = SdScrDataAfterErase(scr) != 0;
  const uint32_t widths = SdScrBusWidths(scr);
  config.bus1Bit = (widths & 0x1) != 0;
  config.bus4Bit = (widths & 0x4) != 0;
  config.commands = static_cast<uint8_t>(SdScrCommands(scr));
  return config;
}

int SpeedClassOf(uint32_t code) {
  constexpr std::array<int, 5> kClasses = {0, 2, 4, 6, 10};
  return code < kClasses.size() ? kClasses[code] : kReservedClass;
}

int UhsGradeOf(uint32_t code) { return code == 0 || code == 1 || code == 3 ? static_cast<int>(code) : kReservedClass; }

int VideoClassOf(uint32_t code) {
  for (const uint32_t known : {0u, 6u, 10u, 30u, 60u, 90u}) {
    if (code == known) return static_cast<int>(code);
  }
  return kReservedClass;
}

int ApplicationClassOf(uint32_t code) { return code <= 2 ? static_cast<int>(code) : kReservedClass; }

SdStatus DecodeStatus(const uint32_t* status, const uint32_t* csd, bool version3OrLater) {
  SdStatus s;
  const uint32_t width = SdStatusBusWidth(status);
  s.busWidth = static_cast<uint8_t>(width == 0 ? 1 : width == 2 ? 4 : 0);
  s.securedMode = SdStatusSecuredMode(status) != 0;
  s.cardType = static_cast<uint16_t>(SdStatusCardType(status));
  if (csd != nullptr) s.protectedAreaBytes = SdProtectedAreaBytes(status, csd);
  s.speedClass = SpeedClassOf(SdStatusSpeedClass(status));
  s.performanceMove = static_cast<uint8_t>(SdStatusPerformanceMove(status));
  const uint32_t au = SdStatusAuSize(status);
  if (au <= kLargestVersion2AuCode || version3OrLater) s.auBytes = kAuBytes[au];
  // The erase figures belong to the allocation unit; without one they mean nothing.
  if (s.auBytes != 0) {
    s.eraseSize = static_cast<uint16_t>(SdStatusEraseSize(status));
    s.eraseTimeoutSeconds = static_cast<uint8_t>(SdStatusEraseTimeout(status));
    s.eraseOffsetSeconds = static_cast<uint8_t>(SdStatusEraseOffset(status));
  }
  s.uhsGrade = UhsGradeOf(SdStatusUhsGrade(status));
  const uint32_t uhsAu = SdStatusUhsAuSize(status);
  if (uhsAu >= kSmallestUhsAuCode) s.uhsAuBytes = kAuBytes[uhsAu];
  s.videoClass = VideoClassOf(SdStatusVideoClass(status));
  s.videoAuMegabytes = static_cast<uint16_t>(SdStatusVideoAuSize(status));
  s.applicationClass = ApplicationClassOf(SdStatusAppClass(status));
  s.performanceEnhance = static_cast<uint8_t>(SdStatusPerformanceEnhance(status));
  s.discard = SdStatusDiscard(status) != 0;
  s.fule = SdStatusFule(status) != 0;
  return s;
}

}  // namespace

SdRegisters DecodeSdRegisters(const SdRegisterTexts& texts) {
  SdRegisters registers;
  std::array<uint32_t, kSdCidWords> cid{};
  if (ReadWords(texts.cid, cid)) registers.cid = DecodeCid(cid.data());
  std::array<uint32_t, kSdCsdWords> csd{};
  const bool csdRead = ReadWords(texts.csd, csd);
  if (csdRead) registers.csd = DecodeCsd(csd.data());
  std::array<uint32_t, kSdScrWords> scr{};
  if (ReadWords(texts.scr, scr)) registers.scr = DecodeScr(scr.data());
  std::array<uint32_t, kSdStatusWords> status{};
  if (ReadWords(texts.ssr, status)) {
    const bool version3 = registers.scr && registers.scr->version3OrLater;
    registers.status = DecodeStatus(status.data(), csdRead ? csd.data() : nullptr, version3);
  }
  return registers;
}

}  // namespace cardwright
