// SPDX-License-Identifier: GPL-3.0-or-later
#include "fontpick.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace glowdial {
namespace {

namespace fs = std::filesystem;

// A throw-away tree with a "system" and a "user" font folder.
class FontPickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("glowdial-fonts-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        system_ = root_ / "system";
        user_ = root_ / "user";
        fs::remove_all(root_);
        fs::create_directories(system_);
        fs::create_directories(user_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void add(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "font";
    }

    std::optional<fs::path> pick() { return FontPick({system_, user_}); }

    fs::path root_;
    fs::path system_;
    fs::path user_;
};

TEST_F(FontPickTest, NothingMatchingLeavesTheDefault)
{
    add(system_ / "dejavu/DejaVuSans.ttf");
    add(system_ / "SIMHEI.TTF");          // the name must match case-sensitively
    add(system_ / "misc/simhei.ttf.bak"); // not a font file
    EXPECT_FALSE(pick().has_value());
    EXPECT_FALSE(FontPick({root_ / "missing", root_ / "also-missing"}).has_value());
}

TEST_F(FontPickTest, FirstInLexicalOrderWins)
{
    add(system_ / "simsun.ttc");
    add(system_ / "simhei.ttf");
    EXPECT_EQ(pick(), system_ / "simhei.ttf");
}

TEST_F(FontPickTest, WalksSubfoldersInPlace)
{
    add(system_ / "b/msyh.ttf");
    add(system_ / "a/deep/simkai.ttf");
    add(system_ / "c-simsun.ttc");
    EXPECT_EQ(pick(), system_ / "a/deep/simkai.ttf");
}

TEST_F(FontPickTest, SystemFolderComesBeforeTheUserFolder)
{
    add(user_ / "msyh.ttf");
    add(system_ / "zz/simkai.ttf");
    EXPECT_EQ(pick(), system_ / "zz/simkai.ttf");

    fs::remove_all(system_);
    EXPECT_EQ(pick(), user_ / "msyh.ttf");
}

TEST_F(FontPickTest, NameMayAppearAnywhereInThePath)
{
    add(system_ / "simhei.ttf.d/Regular.TTF");
    EXPECT_EQ(pick(), system_ / "simhei.ttf.d/Regular.TTF");
}

} // namespace
} // namespace glowdial
