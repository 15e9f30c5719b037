// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/language_library.h"

namespace cardwright {

std::string LanguageLibraryFile(std::string_view languageCode) {
  return "libCardwright" + std::string(languageCode) + ".so";
}

std::unique_ptr<LanguageLibrary> LanguageLibrary::Load(platform::LibraryLoader& loader, std::string_view languageCode) {
  void* module = loader.Load(LanguageLibraryFile(languageCode));
  if (module == nullptr) return nullptr;
  const auto entry = reinterpret_cast<StringTableEntry>(loader.Symbol(module, kStringTableEntry));
  const CardwrightStringTable* table = entry != nullptr ? entry() : nullptr;
  if (table == nullptr || table->entries == nullptr) {
    loader.Free(module);
    return nullptr;
  }
  return std::unique_ptr<LanguageLibrary>(
      new LanguageLibrary(loader, module, std::span(table->entries, table->count), std::string(languageCode)));
}

LanguageLibrary::LanguageLibrary(platform::LibraryLoader& loader, void* module, std::span<const CardwrightString> table,
                                 std::string languageCode)
    : loader_(loader), module_(module), table_(table), languageCode_(std::move(languageCode)) {}

LanguageLibrary::~LanguageLibrary() { loader_.Free(module_); }

std::string LanguageLibrary::LoadString(int id) const { return FindString(table_, id); }

}  // namespace cardwright
