// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "cardwright/resources/language_library.h"
#include "cardwright/resources/resource_module.h"

namespace cardwright {

// The program's resource module: its own English texts, or, while a language library is in use,
// that library alone. An id the library lacks gives an empty text, never the English one.
class ProgramResources final : public ResourceModule {
 public:
  // Makes `library` the resource module, freeing any library used before.
  void Use(std::unique_ptr<LanguageLibrary> library) { language_ = std::move(library); }
  // Frees the language library; the English texts come back.
  void FreeLanguage() { language_.reset(); }

  // "JPN", "CHS" or "CHT" while a language library is in use, else empty.
  std::string LanguageCode() const { return language_ ? language_->LanguageCode() : std::string(); }

  std::string LoadString(int id) const override;

 private:
  std::unique_ptr<LanguageLibrary> language_;
};

}  // namespace cardwright
