// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/language_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "cardwright/platform/fake/fake_ui_language.h"
#include "cardwright/resources/tests/counting_loader.h"

namespace cardwright {
namespace {

namespace fs = std::filesystem;

TEST(LanguageCodeOf, JapaneseAnyRegionAndChineseByRegion) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0x0411, "JPN"}, {0x0011, "JPN"}, {0x0811, "JPN"}, {0x0804, "CHS"}, {0x1004, "CHS"}, {0x0404, "CHT"},
      {0x0C04, "CHT"}, {0x1404, "CHT"}, {0x0004, ""},    {0x1804, ""},    {0x0409, ""},    {0x0000, ""},
  };
  for (const auto& [id, code] : cases) EXPECT_EQ(LanguageCodeOf(id), code) << std::hex << id;
}

// A library folder that holds only the simplified Chinese library, as a user may have installed it.
class ChineseOnlyFolder {
 public:
  ChineseOnlyFolder() {
    char pattern[] = "/tmp/cardwright-languages-XXXXXX";
    path_ = ::mkdtemp(pattern);
    fs::create_symlink(fs::path(CARDWRIGHT_LIBRARY_DIR) / "libCardwrightCHS.so", path_ / "libCardwrightCHS.so");
  }
  ~ChineseOnlyFolder() { fs::remove_all(path_); }
  std::string Path() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(ChooseLanguageLibrary, UserLanguageFirstThenTheSystemsThenNone) {
  const ChineseOnlyFolder chineseOnly;
  struct Case {
    uint16_t user;
    uint16_t system;
    std::string folder;
    const char* chosen;
  };
  const Case cases[] = {
      {0x0411, 0x0804, CARDWRIGHT_LIBRARY_DIR, "JPN"},
      {0x0411, 0x0804, chineseOnly.Path(), "CHS"},  // the user's library is missing
      {0x0411, 0x0404, chineseOnly.Path(), ""},     // neither is there: the program's own texts
      {0x0004, 0x0409, CARDWRIGHT_LIBRARY_DIR, ""},  // Chinese without a region names no library
      {0x0409, 0x0C04, CARDWRIGHT_LIBRARY_DIR, "CHT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + std::to_string(c.user) + " " + std::to_string(c.system));
    platform::FakeUiLanguage language;
    language.user = c.user;
    language.system = c.system;
    testing::CountingLoader loader(c.folder);
    const auto library = ChooseLanguageLibrary(language, loader);
    EXPECT_EQ(library ? library->LanguageCode() : std::string(), c.chosen);
    EXPECT_EQ(loader.openModules, library ? 1 : 0);
  }
}

}  // namespace
}  // namespace cardwright
