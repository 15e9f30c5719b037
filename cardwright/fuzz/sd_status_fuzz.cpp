// SPDX-License-Identifier: GPL-3.0-or-later
// The SD card registers from the texts the kernel shows in sysfs: the protected area the host library
// reads, and every register decoded and reported as the command line shows them. The input holds the
// SD status, CSD, CID and SCR texts in that order, split at zero bytes, as read from their files.
#include <string>
#include <vector>

#include "cardwright/cli/register_report.h"
#include "cardwright/engine/sd_registers.h"
#include "cardwright/fuzz/fuzz_input.h"
#include "sdhost/sd_register_fields.h"

using cardwright::fuzz::Require;

namespace {

bool StartsWithHexDigits(const std::string& text, int words) {
  const std::size_t count = static_cast<std::size_t>(words) * kSdHexDigitsPerWord;
  if (text.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (SdHexDigit(text[i]) < 0) return false;
  }
  return true;
}

// The texts between zero bytes; missing ones are empty.
std::vector<std::string> Texts(std::string_view all, std::size_t count) {
  std::vector<std::string> texts;
  while (texts.size() < count) {
    const std::size_t end = all.find('\0');
    texts.emplace_back(all.substr(0, end));
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
  }
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  cardwright::fuzz::FuzzInput input(data, size);
  const std::vector<std::string> texts = Texts(input.TakeRest(), 4);
  const std::string& status = texts[0];
  const std::string& csd = texts[1];

  const uint32_t sectors = SdProtectedSectors(status.c_str(), csd.c_str());
  const bool statusReads = StartsWithHexDigits(status, kSdStatusWords);
  const bool csdReads = StartsWithHexDigits(csd, kSdCsdWords);
  if (!statusReads || !csdReads) Require(sectors == 0, "a register that does not read gives no protected area");

  const cardwright::SdRegisters registers = cardwright::DecodeSdRegisters({texts[2], csd, texts[3], status});
  Require(registers.status.has_value() == statusReads, "the SD status is there exactly when its text reads");
  Require(registers.csd.has_value() == csdReads, "the CSD is there exactly when its text reads");
  Require(registers.cid.has_value() == StartsWithHexDigits(texts[2], kSdCidWords), "the CID follows its text");
  Require(registers.scr.has_value() == StartsWithHexDigits(texts[3], kSdScrWords), "the SCR follows its text");
  if (statusReads && csdReads) {
    const uint64_t bytes = registers.status->protectedAreaBytes.value_or(~uint64_t{0});
    const uint64_t decoded = bytes / kSdSectorBytes > UINT32_MAX ? UINT32_MAX : bytes / kSdSectorBytes;
    Require(decoded == sectors, "the program and the library read the same protected area");
  }
  // The report is valid JSON text whatever the card's names hold.
  const std::string json = cardwright::cli::RegistersJson(registers, 0).dump();
  Require(!json.empty() && !cardwright::cli::RegistersText(registers, 0).empty() == !registers.Empty(),
          "the registers are reported as they were read");
  return 0;
}
