// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright::platform {

// Language ids as the language-library choice compares them (0x0411 Japanese, 0x0804 Chinese PRC, ...).
class UiLanguage {
 public:
  virtual ~UiLanguage() = default;
  virtual uint16_t UserDefaultUiLanguage() = 0;
  virtual uint16_t SystemDefaultUiLanguage() = 0;
};

}  // namespace cardwright::platform
