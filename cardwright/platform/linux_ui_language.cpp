// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_ui_language.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <utility>

namespace cardwright::platform {
namespace {

// The variables that name the language of messages, strongest first.
constexpr std::array<const char*, 4> kLocaleVariables = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
constexpr std::array<const char*, 2> kSystemLocaleFiles = {"etc/default/locale", "etc/locale.conf"};

constexpr uint16_t kEnglishUnitedStates = 0x0409;
constexpr uint16_t kSubLanguageDefault = 1;
constexpr int kSubLanguageShift = 10;

struct LocaleId {
  std::string_view locale;
  uint16_t id;
};

constexpr std::array<LocaleId, 10> kTerritoryIds = {{
    {"ja_JP", 0x0411},
    {"zh_CN", 0x0804},
    {"zh_SG", 0x1004},
    {"zh_TW", 0x0404},
    {"zh_HK", 0x0C04},
    {"zh_MO", 0x1404},
    {"en_US", 0x0409},
    {"en_GB", 0x0809},
    {"pt_BR", 0x0416},
    {"pt_PT", 0x0816},
}};

constexpr std::array<LocaleId, 12> kPrimaryLanguages = {{
    {"ja", 0x11},
    {"zh", 0x04},
    {"en", 0x09},
    {"de", 0x07},
    {"fr", 0x0C},
    {"es", 0x0A},
    {"it", 0x10},
    {"ko", 0x12},
    {"nl", 0x13},
    {"pt", 0x16},
    {"ru", 0x19},
    {"pl", 0x15},
}};

// The first non-empty value among the locale variables; LANGUAGE holds a list and its first entry counts.
std::optional<std::string> FirstLocale(const EnvironmentLookup& lookup) {
  for (const char* variable : kLocaleVariables) {
    std::optional<std::string> value = lookup(variable);
    if (!value) continue;
    if (std::string(variable) == "LANGUAGE") value = value->substr(0, value->find(':'));
    if (!value->empty()) return value;
  }
  return std::nullopt;
}

std::string Unquoted(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// NAME=value lines of a locale file.
std::optional<std::map<std::string, std::string>> ReadAssignments(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    const std::size_t equals = line.find('=');
    if (line.starts_with("#") || equals == std::string::npos) continue;
    values[line.substr(0, equals)] = Unquoted(line.substr(equals + 1));
  }
  return values;
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

uint16_t LanguageIdOfLocale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale == "C" || locale == "POSIX") return kEnglishUnitedStates;
  for (const LocaleId& known : kTerritoryIds) {
    if (known.locale == locale) return known.id;
  }
  const std::string_view language = locale.substr(0, locale.find('_'));
  for (const LocaleId& known : kPrimaryLanguages) {
    if (known.locale != language) continue;
    if (language == "zh") return known.id;
    return static_cast<uint16_t>(known.id | kSubLanguageDefault << kSubLanguageShift);
  }
  return 0;
}

uint16_t LinuxUiLanguage::UserDefaultUiLanguage() {
  const std::optional<std::string> locale = FirstLocale(environment_);
  return locale ? LanguageIdOfLocale(*locale) : 0;
}

uint16_t LinuxUiLanguage::SystemDefaultUiLanguage() {
  for (const char* file : kSystemLocaleFiles) {
    const std::optional<std::map<std::string, std::string>> values = ReadAssignments(root_ + "/" + file);
    if (!values) continue;
    const std::optional<std::string> locale = FirstLocale([&](const std::string& name) -> std::optional<std::string> {
      const auto found = values->find(name);
      if (found == values->end()) return std::nullopt;
      return found->second;
    });
    return locale ? LanguageIdOfLocale(*locale) : 0;
  }
  return 0;
}

}  // namespace cardwright::platform
