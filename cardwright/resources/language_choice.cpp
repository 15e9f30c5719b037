// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/language_choice.h"

namespace cardwright {
namespace {

// A language id: the primary language in its low 10 bits, the sub-language above.
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
constexpr int kSubLanguageShift = 10;
constexpr uint16_t kLanguageJapanese = 0x11;
constexpr uint16_t kLanguageChinese = 0x04;
constexpr uint16_t kChineseTaiwan = 1;
constexpr uint16_t kChinesePrc = 2;
constexpr uint16_t kChineseHongKong = 3;
constexpr uint16_t kChineseSingapore = 4;
constexpr uint16_t kChineseMacau = 5;

std::unique_ptr<LanguageLibrary> LoadFor(uint16_t languageId, platform::LibraryLoader& loader) {
  const std::string code = LanguageCodeOf(languageId);
  return code.empty() ? nullptr : LanguageLibrary::Load(loader, code);
}

}  // namespace

std::string LanguageCodeOf(uint16_t languageId) {
  const uint16_t primary = languageId & kPrimaryLanguageMask;
  const uint16_t sub = static_cast<uint16_t>(languageId >> kSubLanguageShift);
  if (primary == kLanguageJapanese) return "JPN";
  if (primary != kLanguageChinese) return {};
  if (sub == kChinesePrc || sub == kChineseSingapore) return "CHS";
  if (sub == kChineseTaiwan || sub == kChineseHongKong || sub == kChineseMacau) return "CHT";
  return {};
}

std::unique_ptr<LanguageLibrary> ChooseLanguageLibrary(platform::UiLanguage& language,
                                                       platform::LibraryLoader& loader) {
  std::unique_ptr<LanguageLibrary> library = LoadFor(language.UserDefaultUiLanguage(), loader);
  if (library == nullptr) library = LoadFor(language.SystemDefaultUiLanguage(), loader);
  return library;
}

}  // namespace cardwright
