// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/language_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cardwright/resources/program_resources.h"
#include "cardwright/resources/string_table.h"
#include "cardwright/resources/tests/counting_loader.h"

namespace cardwright {
namespace {

using testing::CountingLoader;

std::vector<int> Ids(std::span<const CardwrightString> table) {
  std::vector<int> ids;
  for (const CardwrightString& entry : table) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

long Count(const std::string& text, char c) { return std::count(text.begin(), text.end(), c); }

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Each shipped library, and the program's own English texts under the empty code.
class EveryLanguage : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam().empty()) return;
    auto library = LanguageLibrary::Load(loader_, GetParam());
    ASSERT_NE(library, nullptr) << LanguageLibraryFile(GetParam());
    resources_.Use(std::move(library));
  }
  std::string Text(int id) const { return resources_.LoadString(id); }

  CountingLoader loader_{CARDWRIGHT_LIBRARY_DIR};
  ProgramResources resources_;
};

TEST_P(EveryLanguage, ProgressLinesStartWithTheirRunningWordAtZeroPercent) {
  EXPECT_EQ(Text(248), Text(247) + "   0%");  // format
  EXPECT_EQ(Text(249), Text(244) + "   0%");  // flash erase
  EXPECT_EQ(Text(252), Text(242) + "   0%");  // overwrite erase
}

// The options dialog selects the type whose text begins with the current type's text.
TEST_P(EveryLanguage, FormatTypeTextsAreNotPrefixesOfEachOther) {
  const std::vector<std::string> types = {Text(266), Text(260), Text(231)};
  for (size_t a = 0; a < types.size(); ++a) {
    for (size_t b = 0; b < types.size(); ++b) {
      if (a != b) {
        EXPECT_FALSE(StartsWithIgnoringCase(types[b], types[a])) << types[a] << " / " << types[b];
      }
    }
  }
}

TEST_P(EveryLanguage, TrademarkNoticeIsOneLine) { EXPECT_EQ(Text(272).find('\n'), std::string::npos); }

INSTANTIATE_TEST_SUITE_P(Texts, EveryLanguage, ::testing::Values("", "JPN", "CHS", "CHT"),
                         [](const auto& test) { return test.param.empty() ? std::string("English") : test.param; });

class TranslatedTable : public ::testing::TestWithParam<std::string> {
 protected:
  CountingLoader loader_{CARDWRIGHT_LIBRARY_DIR};
};

TEST_P(TranslatedTable, CoversExactlyTheEnglishIds) {
  const auto library = LanguageLibrary::Load(loader_, GetParam());
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(Ids(library->Table()), Ids(EnglishStrings()));
}

// Reports are joined from pieces that begin with a line break, blanks at the ends belong to the
// text, and the system notice quotes the system names: a translation keeps all of that.
TEST_P(TranslatedTable, KeepsTheShapeOfEachEnglishText) {
  const auto library = LanguageLibrary::Load(loader_, GetParam());
  ASSERT_NE(library, nullptr);
  for (const CardwrightString& english : EnglishStrings()) {
    const std::string source = english.text;
    const std::string translated = library->LoadString(english.id);
    SCOPED_TRACE(english.id);
    ASSERT_FALSE(translated.empty());
    EXPECT_EQ(Count(translated, '\n'), Count(source, '\n'));
    EXPECT_EQ(Count(translated, '"'), Count(source, '"'));
    EXPECT_EQ(Count(translated, '&'), Count(source, '&'));
    EXPECT_EQ(translated.front() == '\n', source.front() == '\n');
    EXPECT_EQ(translated.back() == ' ', source.back() == ' ');
    if (source != " ") {
      EXPECT_NE(translated, source);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, TranslatedTable, ::testing::Values("JPN", "CHS", "CHT"));

TEST(ProgramResources, JapaneseLibraryGivesEveryTextUntilFreed) {
  CountingLoader loader(CARDWRIGHT_LIBRARY_DIR);
  ProgramResources resources;
  EXPECT_EQ(resources.LoadString(202), "Format");
  EXPECT_EQ(resources.LanguageCode(), "");

  resources.Use(LanguageLibrary::Load(loader, "JPN"));
  EXPECT_EQ(resources.LanguageCode(), "JPN");
  EXPECT_EQ(resources.LoadString(202), "フォーマット");
  EXPECT_EQ(resources.LoadString(241), "キャンセル");
  EXPECT_EQ(resources.LoadString(291), "");
  EXPECT_EQ(loader.openModules, 1);

  resources.FreeLanguage();
  EXPECT_EQ(loader.openModules, 0);
  EXPECT_EQ(resources.LanguageCode(), "");
  EXPECT_EQ(resources.LoadString(202), "Format");
}

TEST(ProgramResources, IdTheLibraryLacksIsEmptyNotEnglish) {
  CountingLoader loader(TEST_LIBRARY_DIR);
  ProgramResources resources;
  resources.Use(LanguageLibrary::Load(loader, "ONE"));
  EXPECT_EQ(resources.LoadString(202), "Formatieren");
  EXPECT_EQ(resources.LoadString(203), "");
  EXPECT_EQ(resources.LoadString(101), "");
}

TEST(ProgramResources, AnotherLibraryReplacesAndFreesTheFirst) {
  CountingLoader loader(CARDWRIGHT_LIBRARY_DIR);
  ProgramResources resources;
  resources.Use(LanguageLibrary::Load(loader, "JPN"));
  resources.Use(LanguageLibrary::Load(loader, "CHT"));
  EXPECT_EQ(loader.openModules, 1);
  EXPECT_EQ(resources.LanguageCode(), "CHT");
  EXPECT_EQ(resources.LoadString(203), "結束");
}

TEST(LanguageLibrary, MissingOrTablelessLibraryDoesNotLoadAndStaysClosed) {
  CountingLoader loader(TEST_LIBRARY_DIR);
  EXPECT_EQ(LanguageLibrary::Load(loader, "JPN"), nullptr);  // not in this folder
  EXPECT_EQ(LanguageLibrary::Load(loader, "NONE"), nullptr);
  EXPECT_EQ(loader.openModules, 0);
}

}  // namespace
}  // namespace cardwright
