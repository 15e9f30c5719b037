// SPDX-License-Identifier: GPL-3.0-or-later
// The protected area from the SD status and CSD texts the kernel shows in sysfs. The input holds the
// two texts, split at the first zero byte, as the host library reads them from their files.
#include <string>

#include "cardwright/fuzz/fuzz_input.h"
#include "sdhost/sd_register_fields.h"

using cardwright::fuzz::Require;

namespace {

bool StartsWithHexDigits(const std::string& text, std::size_t count) {
  if (text.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (SdHexDigit(text[i]) < 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  cardwright::fuzz::FuzzInput input(data, size);
  const std::string_view both = input.TakeRest();
  const std::size_t split = both.find('\0');
  const std::string status(both.substr(0, split));
  const std::string csd(split == std::string_view::npos ? std::string_view() : both.substr(split + 1));

  const uint32_t sectors = SdProtectedSectors(status.c_str(), csd.c_str());
  const bool readable = StartsWithHexDigits(status, kSdStatusWords * kSdHexDigitsPerWord) &&
                        StartsWithHexDigits(csd, kSdCsdWords * kSdHexDigitsPerWord);
  if (!readable) Require(sectors == 0, "a register that does not read gives no protected area");
  return 0;
}
