// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cardwright/platform/library_loader.h"
#include "cardwright/resources/resource_module.h"
#include "cardwright/resources/string_library.h"

namespace cardwright {

// "JPN" → "libCardwrightJPN.so".
std::string LanguageLibraryFile(std::string_view languageCode);

// A loaded language library and its string table. The library stays loaded as long as this object
// lives.
class LanguageLibrary final : public ResourceModule {
 public:
  // The library of `languageCode` from the loader's folder, or nullptr when it is missing, does not
  // load or exports no string table.
  static std::unique_ptr<LanguageLibrary> Load(platform::LibraryLoader& loader, std::string_view languageCode);

  LanguageLibrary(const LanguageLibrary&) = delete;
  LanguageLibrary& operator=(const LanguageLibrary&) = delete;
  ~LanguageLibrary() override;

  std::string LoadString(int id) const override;
  const std::string& LanguageCode() const { return languageCode_; }
  std::span<const CardwrightString> Table() const { return table_; }

 private:
  LanguageLibrary(platform::LibraryLoader& loader, void* module, std::span<const CardwrightString> table,
                  std::string languageCode);

  platform::LibraryLoader& loader_;
  void* module_;
  std::span<const CardwrightString> table_;
  std::string languageCode_;
};

}  // namespace cardwright
