// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/platform/ui_language.h"

namespace cardwright::platform {

// Language ids for tests of the language choice, without touching the process environment.
class FakeUiLanguage final : public UiLanguage {
 public:
  uint16_t user = 0;
  uint16_t system = 0;

  uint16_t UserDefaultUiLanguage() override { return user; }
  uint16_t SystemDefaultUiLanguage() override { return system; }
};

}  // namespace cardwright::platform
