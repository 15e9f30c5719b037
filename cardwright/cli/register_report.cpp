// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/register_report.h"

#include <cinttypes>
#include <cstdio>

#include "cardwright/format/result_report.h"
#include "cardwright/format/speed_classes.h"

namespace cardwright::cli {
namespace {

using Json = nlohmann::ordered_json;

// Renders decoded SD registers in two forms, JSON for programs and sentences for people, from the
// same structures. A register that was not read is null in the JSON and has no line in the text.
// Values that are unknown or reserved become null or a phrase instead of a misleading number. The
// device's own byte count travels along with the registers because the CSD capacity is compared
// with it in both forms.
std::string Printed(const char* format, auto... values) {
  char text[256];
  // At most 255 characters and the terminator fit; snprintf cuts a longer result instead of
  // overrunning the buffer.
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A class number, or null for a code the SD rules reserve.
Json ClassNumber(int number) { return number == kReservedClass ? Json(nullptr) : Json(number); }

// Lets string helpers signal "no value" with an empty string, as CsdVersion does for a reserved
// structure.
Json TextOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

std::string Revision(const CardIdentification& cid) { return Printed("%u.%u", cid.revisionMajor, cid.revisionMinor); }

// "2018-09", or "2018" when the card gives no month.
std::string Made(const CardIdentification& cid) {
  return cid.month == 0 ? Printed("%u", cid.year) : Printed("%u-%02u", cid.year, cid.month);
}

// The stored code is one less than the version: 0 gives "1.0" and 2 gives "3.0". From 3 on the
// result is empty.
std::string CsdVersion(uint32_t structure) { return structure <= 2 ? Printed("%u.0", structure + 1) : std::string(); }

Json CidJson(const CardIdentification& cid) {
  return {{"manufacturerId", cid.manufacturerId}, {"oemId", cid.oemId},      {"productName", cid.productName},
          {"revision", Revision(cid)},             {"serial", cid.serial},   {"manufactured", Made(cid)}};
}

Json CsdJson(const CardSpecificData& csd, uint64_t deviceBytes) {
  // A capacity of zero means unknown. The comparison is then null too, since false would wrongly
  // report a mismatch.
  const bool known = csd.capacityBytes != 0;
  return {{"version", TextOrNull(CsdVersion(csd.structure))},
          {"capacityBytes", known ? Json(csd.capacityBytes) : Json(nullptr)},
          {"deviceBytes", deviceBytes},
          {"capacityMatchesDevice", known ? Json(csd.capacityBytes == deviceBytes) : Json(nullptr)},
          {"permanentWriteProtect", csd.permanentWriteProtect},
          {"temporaryWriteProtect", csd.temporaryWriteProtect}};
}

Json ScrJson(const SdConfiguration& scr) {
  // Both flags set give [1,4]; neither gives an empty array, not null.
  Json widths = Json::array();
  if (scr.bus1Bit) widths.push_back(1);
  if (scr.bus4Bit) widths.push_back(4);
  Json commands = Json::array();
  // Pairs a bit of the support mask with the command number it announces: a mask of 5 has bits 1
  // and 4 set and gives [20,48].
  constexpr std::pair<uint8_t, int> kCommands[] = {{1, 20}, {2, 23}, {4, 48}, {8, 58}};
  for (const auto& [bit, command] : kCommands) {
    if ((scr.commands & bit) != 0) commands.push_back(command);
  }
  // JSON has no hexadecimal, so 0xFF appears as 255 in the output.
  return {{"specVersion", TextOrNull(scr.specVersion)},
          {"busWidths", widths},
          {"erasedReadsAs", scr.erasedReadsAsOnes ? 0xFF : 0},
          {"commands", commands}};
}

Json StatusJson(const SdStatus& s) {
  // A width of zero becomes null. The protected area is an optional, so a size of zero that was
  // read stays 0 and only an absent one is null.
  return {{"busWidth", s.busWidth == 0 ? Json(nullptr) : Json(s.busWidth)},
          {"cardType", s.cardType},
          {"securedMode", s.securedMode},
          {"protectedAreaBytes", s.protectedAreaBytes ? Json(*s.protectedAreaBytes) : Json(nullptr)},
          {"speedClass", ClassNumber(s.speedClass)},
          {"uhsGrade", ClassNumber(s.uhsGrade)},
          {"videoClass", ClassNumber(s.videoClass)},
          {"applicationClass", ClassNumber(s.applicationClass)},
          {"auBytes", s.auBytes},
          {"uhsAuBytes", s.uhsAuBytes},
          {"videoAuMegabytes", s.videoAuMegabytes},
          {"performanceMove", s.performanceMove},
          {"eraseUnits", s.eraseSize},
          {"eraseTimeoutSeconds", s.eraseTimeoutSeconds},
          {"eraseOffsetSeconds", s.eraseOffsetSeconds},
          {"discard", s.discard},
          {"fule", s.fule}};
}

template <typename Register, typename ToJson>
Json OrNull(const std::optional<Register>& value, ToJson toJson) {
  // The converter runs only when a value is present, so the converters need no check of their own.
  return value ? toJson(*value) : Json(nullptr);
}

std::string SizeText(uint64_t bytes) {
  // Whole mebibytes are shown as MiB and the rest as KiB: 4194304 gives "4 MiB", while 1572864 is
  // one and a half mebibytes and gives "1536 KiB". The KiB division drops any remainder below 1024
  // bytes.
  return bytes >= kMebibyte && bytes % kMebibyte == 0 ? Printed("%" PRIu64 " MiB", bytes / kMebibyte)
                                                       : Printed("%" PRIu64 " KiB", bytes / 1024);
}

std::string CsdLine(const CardSpecificData& csd, uint64_t deviceBytes) {
  // Tested first because zero would otherwise count as a difference from the device and be called
  // a sign of a fake card.
  if (csd.capacityBytes == 0) return "  CSD: a structure the SD rules reserve; no capacity.";
  std::string line = "  CSD: version " + CsdVersion(csd.structure) + ", " + GroupedDigits(csd.capacityBytes) + " bytes";
  // The comparison is exact to the byte, with no tolerance for rounding.
  if (csd.capacityBytes == deviceBytes) return line + ", as the device reports.";
  return line + ", but the device reports " + GroupedDigits(deviceBytes) + " bytes: a strong sign of a fake card.";
}

std::string StatusLine(const SdStatus& s) {
  const std::string classes = ClaimedClassNames(s);
  std::string line = "  SD status: " + (classes.empty() ? std::string("no class") : "classes " + classes);
  line += s.auBytes == 0 ? ", no allocation unit" : ", allocation unit " + SizeText(s.auBytes);
  // The clause needs both a unit count and a timeout; the offset may be zero and is then printed
  // as "plus 0 s".
  if (s.eraseSize != 0 && s.eraseTimeoutSeconds != 0) {
    line += Printed(", erases %u units in %u s plus %u s", s.eraseSize, s.eraseTimeoutSeconds, s.eraseOffsetSeconds);
  }
  if (s.protectedAreaBytes) line += ", protected area " + GroupedDigits(*s.protectedAreaBytes) + " bytes";
  return line + ".";
}

}  // namespace

std::string ClaimedClassNames(const SdStatus& status) {
  std::string names;
  // The space goes before every name but the first, so the result has none at either end and stays
  // empty when nothing is claimed.
  for (const SpeedClass* c : ClaimedSpeedClasses(status)) names += (names.empty() ? "" : " ") + std::string(c->name);
  return names;
}

Json RegistersJson(const SdRegisters& registers, uint64_t deviceBytes) {
  // With no register at all the whole value is null, not an object with four null members.
  if (registers.Empty()) return nullptr;
  return {{"cid", OrNull(registers.cid, CidJson)},
          {"csd", OrNull(registers.csd, [deviceBytes](const CardSpecificData& csd) { return CsdJson(csd, deviceBytes); })},
          {"scr", OrNull(registers.scr, ScrJson)},
          {"status", OrNull(registers.status, StatusJson)}};
}

// Each register line brings its own leading newline, so the text ends without one and the caller
// adds it.
std::string RegistersText(const SdRegisters& registers, uint64_t deviceBytes) {
  if (registers.Empty()) return {};
  std::string text = "Card registers, as the SD host shows them:";
  if (const auto& cid = registers.cid) {
    text += Printed("\n  CID: maker 0x%02x, OEM \"%s\", product \"%s\", revision %s, serial 0x%08" PRIx32 ", made %s.",
                    cid->manufacturerId, cid->oemId.c_str(), cid->productName.c_str(), Revision(*cid).c_str(),
                    cid->serial, Made(*cid).c_str());
  }
  if (registers.csd) text += "\n" + CsdLine(*registers.csd, deviceBytes);
  if (const auto& scr = registers.scr) {
    text += "\n  SCR: " + (scr->specVersion.empty() ? std::string("a version the SD rules do not name")
                                                     : "SD version " + scr->specVersion);
    text += scr->erasedReadsAsOnes ? "; erased data reads as 0xFF bytes." : "; erased data reads as zeros.";
  }
  if (registers.status) text += "\n" + StatusLine(*registers.status);
  return text;
}

}  // namespace cardwright::cli
