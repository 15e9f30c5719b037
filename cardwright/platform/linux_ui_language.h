// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cardwright/platform/ui_language.h"

namespace cardwright::platform {

// Looks up one environment variable; the program hands in the process environment, tests their own.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvironmentLookup ProcessEnvironment();

// The user's language from LANGUAGE (its first entry), LC_ALL, LC_MESSAGES or LANG, the first that is
// set; the system's from the same variables in /etc/default/locale, else /etc/locale.conf, below a
// root folder that tests choose.
class LinuxUiLanguage final : public UiLanguage {
 public:
  LinuxUiLanguage(EnvironmentLookup environment, std::string root = "/")
      : environment_(std::move(environment)), root_(std::move(root)) {}

  uint16_t UserDefaultUiLanguage() override;
  uint16_t SystemDefaultUiLanguage() override;

 private:
  EnvironmentLookup environment_;
  std::string root_;
};

// The language id of a locale name such as "ja_JP.UTF-8" or "zh_TW": the id of the language and
// territory where the table knows them, else the language with its default sub-language (Chinese
// with none, since the script is unknown), 0x0409 for the C locale, and 0 for an unknown language.
uint16_t LanguageIdOfLocale(std::string_view locale);

}  // namespace cardwright::platform
