// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cardwright::cli {
namespace {

// Hands lists of command-line words to the parser and checks the exit status, the filled Arguments
// and, for refused lists, a part of the error text. Parse takes its words as a vector by value, so
// a test can write them as a braced list in the call. Several tests parse again and again into the
// same Arguments and expect only the last list to show, so a parse has to start from the defaults
// and not add to what is there. The number and size parsers, ParseSectorCount and ParseFlushSize,
// are also called directly. Summary reduces a parse to one string, for lists that must mean the
// same in a different order.
int Parse(std::vector<std::string_view> args, Arguments& parsed, std::string& error) {
  return ParseArguments(args, parsed, error);
}

// Both ends of the range are tried, 0 and 2^32 - 1. Leading zeros do not switch to octal: "000123"
// is 123, where octal would give 83.
TEST(Arguments, SectorCountsCoverThe32BitRangeAndNothingElse) {
  EXPECT_EQ(ParseSectorCount("0"), 0u);
  EXPECT_EQ(ParseSectorCount("4294967295"), 4294967295u);
  EXPECT_EQ(ParseSectorCount("000123"), 123u);
  // 4294967296 is one past the top, and the twenty nines are past 64 bits too, so a sum that wraps
  // round must not pass for a small count. The signs, the leading space and the trailing letters
  // are forms that strtoul would let through in whole or in part.
  for (std::string_view bad : {"", "4294967296", "99999999999999999999", "-1", "+5", "12a", " 12", "1e6", "0x10"}) {
    EXPECT_FALSE(ParseSectorCount(bad).has_value()) << bad;
  }
}

TEST(Arguments, LayoutTakesBothOptionFormsAndSwitches) {
  Arguments parsed;
  std::string error;
  // One value stands as its own word and the other follows an equals sign, so a single call covers
  // both spellings next to plain switches.
  ASSERT_EQ(Parse({"layout", "--user-sectors", "8192", "--protected-sectors=100", "--adjust", "--json"}, parsed, error),
            kExitOk)
      << error;
  EXPECT_EQ(parsed.command, Command::Layout);
  EXPECT_EQ(parsed.layout.userSectors, 8192u);
  EXPECT_EQ(parsed.layout.protectedSectors, 100u);
  EXPECT_TRUE(parsed.layout.adjust);
  EXPECT_TRUE(parsed.layout.json);
}

TEST(Arguments, FormatTakesTargetTypeLabelAndSwitches) {
  Arguments parsed;
  std::string error;
  ASSERT_EQ(Parse({"format", "card.img", "--type", "overwrite-erase", "--label", "", "--yes", "--card", "b.img"}, parsed,
                  error),
            kExitOk);
  EXPECT_EQ(parsed.command, Command::Format);
  EXPECT_EQ(parsed.format.target, "card.img");
  EXPECT_EQ(parsed.format.type, FormatType::FullOverwriteErase);
  // The word after --card belongs to that option even when a target came before it, so b.img must
  // not turn up as a second target.
  EXPECT_EQ(parsed.format.cards, std::vector<std::string>{"b.img"});
  // An empty word is still a value: the label must be set and hold "", which differs from no label
  // at all. The assertion stops the test before the next line would read an unset optional.
  ASSERT_TRUE(parsed.format.label.has_value());
  EXPECT_EQ(*parsed.format.label, "");
  EXPECT_TRUE(parsed.format.yes);
  EXPECT_FALSE(parsed.format.adjust);

  // Several targets, or every card the drive list shows, at most N at a time.
  ASSERT_EQ(Parse({"format", "a.img", "E:", "--jobs", "2", "/dev/loop3"}, parsed, error), kExitOk) << error;
  // With several targets, target repeats the first one and targets holds them all in the order
  // given. The 2 after --jobs sits between two targets and must not become one.
  EXPECT_EQ(parsed.format.target, "a.img");
  EXPECT_EQ(parsed.format.targets, (std::vector<std::string>{"a.img", "E:", "/dev/loop3"}));
  EXPECT_EQ(parsed.format.jobs, 2u);
  ASSERT_EQ(Parse({"format", "--all", "-y"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.format.all);
  // The same object held three targets and two jobs from the parse before, so the empty list and
  // the 0 below also show that old values are cleared.
  EXPECT_TRUE(parsed.format.targets.empty());
  // 0 stands for no --jobs given. It cannot be confused with a user's number, since "--jobs 0" is
  // refused as a usage error.
  EXPECT_EQ(parsed.format.jobs, 0u);
  ASSERT_EQ(Parse({"check", "a.img", "b.img", "-j", "1"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.check.targets, (std::vector<std::string>{"a.img", "b.img"}));
  EXPECT_EQ(parsed.check.jobs, 1u);

  // A label may look like an option; it is taken as the value all the same.
  ASSERT_EQ(Parse({"format", "--label", "--help", "card.img"}, parsed, error), kExitOk);
  EXPECT_EQ(parsed.command, Command::Format);
  // --label takes its next word without looking at it, so the command stays Format and does not
  // become Help.
  EXPECT_EQ(*parsed.format.label, "--help");
}

TEST(Arguments, WatchTakesTheFormatOptionsAndOnce) {
  Arguments parsed;
  std::string error;
  // Watch fills a whole set of format options inside its own, so the short and long spellings of
  // format must work here as well.
  ASSERT_EQ(Parse({"watch", "-t", "overwrite", "-l", "CAM", "--check", "--flush", "64M", "-y", "--json", "-j", "4",
                   "--once"},
                  parsed, error),
            kExitOk)
      << error;
  EXPECT_EQ(parsed.command, Command::Watch);
  EXPECT_EQ(parsed.watch.format.type, FormatType::FullOverwrite);
  // Comparing the optional itself with the text fails both for a wrong label and for a missing
  // one, so no separate check is needed.
  EXPECT_EQ(parsed.watch.format.label, "CAM");
  EXPECT_TRUE(parsed.watch.format.check);
  // 64M is 67,108,864 bytes, and divided by 512 bytes a sector that makes 131,072 sectors.
  EXPECT_EQ(parsed.watch.format.flushSectors, 131072u);
  EXPECT_TRUE(parsed.watch.format.yes && parsed.watch.format.json && parsed.watch.once);
  EXPECT_EQ(parsed.watch.format.jobs, 4u);
  // Watch accepts no target on its command line, so the list inside its format options has to stay
  // empty.
  EXPECT_TRUE(parsed.watch.format.targets.empty());
}

TEST(Arguments, FormatTypesByName) {
  const std::pair<std::string_view, FormatType> types[] = {{"quick", FormatType::Quick},
                                                           {"overwrite", FormatType::FullOverwrite},
                                                           {"erase", FormatType::FullErase},
                                                           {"overwrite-erase", FormatType::FullOverwriteErase}};
  // A new format type needs a row here with the word the user types for it.
  for (const auto& [name, type] : types) {
    // Each name gets a fresh Arguments, so a type left over from the round before cannot make a
    // failed lookup look right.
    Arguments parsed;
    std::string error;
    ASSERT_EQ(Parse({"format", "E:", "--type", name}, parsed, error), kExitOk) << error;
    EXPECT_EQ(parsed.format.type, type) << name;
  }
}

TEST(Arguments, InspectTakesTargetJsonAndCards) {
  Arguments parsed;
  std::string error;
  // The switch comes before the target and the card after it, so the target is found by being the
  // one word that no option claims.
  ASSERT_EQ(Parse({"inspect", "--json", "E:", "--card=/tmp/a.img"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.command, Command::Inspect);
  EXPECT_EQ(parsed.inspect.target, "E:");
  EXPECT_TRUE(parsed.inspect.json);
  EXPECT_EQ(parsed.inspect.cards, std::vector<std::string>{"/tmp/a.img"});
}

TEST(Arguments, ListTakesAnyNumberOfCards) {
  Arguments parsed;
  std::string error;
  ASSERT_EQ(Parse({"list"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.command, Command::List);
  EXPECT_TRUE(parsed.list.cards.empty());
  // A repeated --card adds to the list in the order given; the later one does not replace the
  // earlier. Both spellings go into the same list.
  ASSERT_EQ(Parse({"list", "--card", "a.img", "--card=/dev/loop0"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.list.cards, (std::vector<std::string>{"a.img", "/dev/loop0"}));
}

TEST(Arguments, HelpWinsWhereverItStands) {
  Arguments parsed;
  std::string error;
  // Help is recognised before the command, as the command, and after a command with or without its
  // target. The exception is a word that an option takes as its value, as with "--label --help".
  for (const auto& args : std::vector<std::vector<std::string_view>>{
           {"--help"}, {"-h"}, {"help"}, {"layout", "--help"}, {"format", "card.img", "--help"}, {"check", "-h"},
           {"list", "-h"}}) {
    ASSERT_EQ(Parse(args, parsed, error), kExitOk) << error;
    EXPECT_EQ(parsed.command, Command::Help);
  }
  // Only the capital V is short for the version, and it counts before a command: after one,
  // "format a.img -V" is an unknown option.
  for (const auto& args : std::vector<std::vector<std::string_view>>{{"--version"}, {"-V"}}) {
    ASSERT_EQ(Parse(args, parsed, error), kExitOk) << error;
    EXPECT_EQ(parsed.command, Command::Version);
  }
  // The text carries its own line break. The number is spelled out here, so this line has to
  // change together with the program's version.
  EXPECT_EQ(VersionText(), "cardwright-cli 3.1.0.0\n");
}

TEST(Arguments, ShortOptionsMeanTheLongOnes) {
  Arguments parsed;
  std::string error;
  // The values of -t and -l are the next words, which leaves card.img as the target although it
  // comes last.
  ASSERT_EQ(Parse({"format", "-y", "-q", "-t", "erase", "-l", "PHOTOS", "card.img"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.format.yes);
  EXPECT_TRUE(parsed.format.quiet);
  EXPECT_EQ(parsed.format.type, FormatType::FullErase);
  EXPECT_EQ(parsed.format.label, "PHOTOS");
  EXPECT_EQ(parsed.format.target, "card.img");

  // Clustered switches and a value stuck to its letter, as getopt takes them.
  ASSERT_EQ(Parse({"format", "-yq", "-toverwrite", "-lSD", "E:"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.format.yes && parsed.format.quiet);
  EXPECT_EQ(parsed.format.type, FormatType::FullOverwrite);
  // Since -l takes a value, the rest of its word is that value: "-lSD" is the label SD and not
  // three switches. By contrast "-yq" is two switches, because -y takes no value.
  EXPECT_EQ(parsed.format.label, "SD");
}

TEST(Arguments, DoubleDashNamesTargetsThatLookLikeOptions) {
  Arguments parsed;
  std::string error;
  // The double dash itself is dropped. Options before it keep their meaning, and the word after it
  // is a target whatever it starts with.
  ASSERT_EQ(Parse({"format", "--yes", "--", "-card.img"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.format.target, "-card.img");
  EXPECT_TRUE(parsed.format.yes);
  ASSERT_EQ(Parse({"inspect", "--", "--json"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.inspect.target, "--json");
  // The word may count only once: as the target it must not also turn on the switch of the same
  // name.
  EXPECT_FALSE(parsed.inspect.json);
  // Without it, the same word is an option.
  EXPECT_EQ(Parse({"format", "-card.img"}, parsed, error), kExitUsage);
}

TEST(Arguments, JsonForEveryCommandThatPrintsFindings) {
  Arguments parsed;
  std::string error;
  ASSERT_EQ(Parse({"list", "--json"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.list.json);
  ASSERT_EQ(Parse({"format", "E:", "--json"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.format.json);
}

TEST(Arguments, AnEmptyLabelInEitherSpelling) {
  // The equals sign with nothing behind it is a complete option. It must not reach for the next
  // word, or "--label= E:" would lose its target to the label.
  for (const auto& args : std::vector<std::vector<std::string_view>>{{"format", "E:", "--label="},
                                                                       {"format", "--label=", "E:"},
                                                                       {"format", "-l", "", "E:"}}) {
    Arguments parsed;
    std::string error;
    ASSERT_EQ(Parse(args, parsed, error), kExitOk) << error;
    // An unset optional does not equal "", so this also tells an empty label from no label.
    EXPECT_EQ(parsed.format.label, "");
    EXPECT_EQ(parsed.format.target, "E:");
  }
}

TEST(Arguments, CheckTakesTargetJsonFlushSizeAndSwitches) {
  Arguments parsed;
  std::string error;
  ASSERT_EQ(Parse({"check", "E:", "--json", "--flush=256M", "--yes", "--card", "a.img"}, parsed, error), kExitOk)
      << error;
  EXPECT_EQ(parsed.command, Command::Check);
  EXPECT_EQ(parsed.check.target, "E:");
  EXPECT_TRUE(parsed.check.json);
  EXPECT_TRUE(parsed.check.yes);
  // 256M is 268,435,456 bytes, or 524,288 sectors of 512 bytes.
  EXPECT_EQ(parsed.check.flushSectors, 524'288u);
  EXPECT_EQ(parsed.check.cards, std::vector<std::string>{"a.img"});
  ASSERT_EQ(Parse({"check", "-y", "--flush", "1G", "--", "-card.img"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.check.target, "-card.img");
  EXPECT_TRUE(parsed.check.yes);
  // The parse before this one had --json, so false here means that the switch did not carry over.
  EXPECT_FALSE(parsed.check.json);
  // 1G is 2^30 bytes, and 2^30 / 2^9 gives 2^21 = 2,097,152 sectors.
  EXPECT_EQ(parsed.check.flushSectors, 2'097'152u);
  EXPECT_FALSE(parsed.check.destructive);
  EXPECT_FALSE(parsed.check.restore);
  ASSERT_EQ(Parse({"check", "--destructive", "E:"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.check.destructive);
  ASSERT_EQ(Parse({"format", "--check", "E:"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.format.check);
  EXPECT_FALSE(parsed.format.fit);
  // 0 means that no --flush was given. A user cannot ask for it, because the option refuses sizes
  // under 32M.
  EXPECT_EQ(parsed.format.flushSectors, 0u);
  // For format, --flush needs --check or --fit beside it; on its own it is a usage error.
  ASSERT_EQ(Parse({"format", "--fit", "--flush", "256M", "E:"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.format.fit);
  EXPECT_EQ(parsed.format.flushSectors, 524'288u);
}

// --restore names a journal; the card may be left out, since the journal names it.
TEST(Arguments, CheckRestoreTakesAJournalAndMaybeATarget) {
  Arguments parsed;
  std::string error;
  ASSERT_EQ(Parse({"check", "--restore", "/tmp/a.journal", "--yes"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.check.restore, "/tmp/a.journal");
  // The target stays empty and the parse still succeeds. Without --restore, a check with no target
  // is refused.
  EXPECT_EQ(parsed.check.target, "");
  ASSERT_EQ(Parse({"check", "--restore=x.journal", "E:"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.check.restore, "x.journal");
  EXPECT_EQ(parsed.check.target, "E:");
}

// --class takes one word each time, names joined by commas in any case; a --card before the target
// takes only its own word.
TEST(Arguments, SpeedTakesClassesTargetAndSwitches) {
  Arguments parsed;
  std::string error;
  // Classes are given in three places, in mixed case, as a list and with an equals sign. The U3 at
  // the end repeats the u3 at the start.
  ASSERT_EQ(Parse({"speed", "--class", "u3,V30", "--card", "a.img", "E:", "--class=a2", "--class", "U3", "-y",
                   "--json"},
                  parsed, error),
            kExitOk)
      << error;
  EXPECT_EQ(parsed.command, Command::Speed);
  EXPECT_EQ(parsed.speed.target, "E:");
  // Names are put in capitals, kept in the order of their first mention and listed once: u3,V30
  // then a2 then U3 gives U3, V30, A2.
  EXPECT_EQ(parsed.speed.classes, (std::vector<std::string>{"U3", "V30", "A2"}));
  EXPECT_EQ(parsed.speed.cards, std::vector<std::string>{"a.img"});
  EXPECT_TRUE(parsed.speed.yes);
  EXPECT_TRUE(parsed.speed.json);
  // Format accepts --class only together with --speed.
  ASSERT_EQ(Parse({"format", "--speed", "--class", "C10", "E:"}, parsed, error), kExitOk) << error;
  EXPECT_TRUE(parsed.format.speed);
  EXPECT_EQ(parsed.format.classes, std::vector<std::string>{"C10"});
  ASSERT_EQ(Parse({"inspect", "--card", "a.img", "b.img"}, parsed, error), kExitOk) << error;
  EXPECT_EQ(parsed.inspect.target, "b.img");
}

// Sizes in bytes with binary units, as whole 8 KiB stamps in sectors.
TEST(Arguments, FlushSizesTakeBinaryUnitsAndRoundUpToStamps) {
  // Rounding goes up to the next stamp of 16 sectors: 8191 bytes fill one stamp and give 16, while
  // 8193 need a second one and give 32. 1T is 2^40 / 512 = 2^31 sectors and still fits, but 2T is
  // 2^32 and does not fit 32 bits. The small sizes pass here, so the 32M minimum of the option is
  // applied outside this function.
  const struct {
    std::string_view text;
    std::optional<uint32_t> sectors;
  } cases[] = {
      {"67108864", 131'072},
      {"64M", 131'072},
      {"64MiB", 131'072},
      {"64m", 131'072},
      {"1G", 2'097'152},
      {"1T", 2'147'483'648u},
      {"8191", 16},
      {"8193", 32},
      {"2T", std::nullopt},  // 2^32 sectors: beyond any card
      {"", std::nullopt},
      {"M", std::nullopt},
      {"64MB", std::nullopt},
      {"64X", std::nullopt},
      {"-1M", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"5000T", std::nullopt},
  };
  // Both sides are optionals, so a refused size has to come back empty and a 0 would not do.
  for (const auto& c : cases) EXPECT_EQ(ParseFlushSize(c.text), c.sectors) << c.text;
}

// What a parse gave, in one line, so two parses can be compared.
std::string Summary(const Arguments& a) {
  // Only the fields written here are compared. A row of the table below that moves some other
  // option needs its field added, or a lost value would go unnoticed.
  std::string text = std::to_string(static_cast<int>(a.command));
  for (const std::string& card : a.list.cards) text += " card:" + card;
  for (const std::string& card : a.format.cards) text += " card:" + card;
  // A missing label is written as "-" and an empty one as nothing, so the two give different
  // lines. The targets and switches of format and check stand side by side, and the command's
  // number at the front tells whose they are.
  text += " list-json:" + std::to_string(a.list.json) + " sectors:" + std::to_string(a.layout.userSectors) +
          " layout-json:" + std::to_string(a.layout.json) + " target:" + a.format.target + a.check.target +
          " type:" + std::to_string(static_cast<int>(a.format.type)) + " label:" + a.format.label.value_or("-") +
          " yes:" + std::to_string(a.format.yes) + std::to_string(a.check.yes) +
          " quiet:" + std::to_string(a.format.quiet) + " json:" + std::to_string(a.format.json) +
          std::to_string(a.check.json);
  return text;
}

// A command's options count wherever they stand, before the command too; a word before the command
// that is not one of its options is refused, never dropped.
TEST(Arguments, OptionsBeforeTheCommandCountOrAreRefused) {
  // Each row holds the same request twice, with options before the command and after it. In "-yl X
  // format" the last letter of the cluster takes the next word, as it would after the command. In
  // "--label format format E:" the first format is the label and the second is the command.
  const struct {
    std::vector<std::string_view> before;
    std::vector<std::string_view> after;
  } moved[] = {
      {{"--json", "list"}, {"list", "--json"}},
      {{"--card", "a.img", "list"}, {"list", "--card", "a.img"}},
      {{"--label=X", "format", "-yq", "card.img"}, {"format", "--label=X", "-yq", "card.img"}},
      {{"-l", "X", "-t", "erase", "format", "E:"}, {"format", "-l", "X", "-t", "erase", "E:"}},
      {{"-yl", "X", "format", "E:"}, {"format", "-y", "-l", "X", "E:"}},
      {{"-lX", "format", "E:"}, {"format", "-l", "X", "E:"}},
      // A value that names a command is the option's value.
      {{"--label", "format", "format", "E:"}, {"format", "--label", "format", "E:"}},
      {{"--user-sectors", "8192", "layout", "--json"}, {"layout", "--user-sectors", "8192", "--json"}},
      {{"--json", "-y", "check", "E:"}, {"check", "-y", "--json", "E:"}},
      // The program's own options stay the program's.
      {{"--version", "format", "E:"}, {"--version"}},
      {{"-h", "--json", "list"}, {"--help", "list", "--json"}},
  };
  for (const auto& c : moved) {
    // Two fresh objects for each row, so neither parse can borrow a value from the other or from
    // an earlier row.
    Arguments before;
    Arguments after;
    std::string error;
    ASSERT_EQ(Parse(c.before, before, error), kExitOk) << c.before[0] << ": " << error;
    ASSERT_EQ(Parse(c.after, after, error), kExitOk) << c.after[0] << ": " << error;
    EXPECT_EQ(Summary(before), Summary(after)) << c.before[0];
  }

  // A message that starts with "format:" or "list:" shows that the options in front were judged by
  // the rules of the command found behind them. In "-l format E:" the option takes format as its
  // value, so no command is left and E: cannot serve as one.
  const struct {
    std::vector<std::string_view> args;
    std::string_view errorMentions;
  } refused[] = {
      {{"-z", "format", "-yq", "card.img"}, "format: unknown option '-z'"},
      {{"--frob", "--json", "list"}, "list: unknown option '--frob'"},
      {{"--label=X", "list"}, "list: unknown option '--label"},
      {{"--json", "help"}, "unknown command or option '--json'"},
      {{"stray", "format", "-y", "E:"}, "unknown command or option 'stray'"},
      {{"-l", "format", "E:"}, "unknown command or option"},
  };
  for (const auto& c : refused) {
    Arguments parsed;
    std::string error;
    EXPECT_EQ(Parse(c.args, parsed, error), kExitUsage) << c.errorMentions;
    EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
  }
}

struct BadCase {
  std::vector<std::string_view> args;
  // A part of the message is enough, so the wording around it can change without touching the
  // table.
  std::string_view errorMentions;
};

TEST(Arguments, BadInputIsAUsageErrorThatSaysWhatIsWrong) {
  // The rows cover missing values, values out of range, options of another command and options
  // that exclude each other. A trailing comma as in "U3," makes an empty class name, which is
  // refused and not skipped. A count of 0 jobs is refused as well, which leaves 0 free to mean
  // that none was given.
  const BadCase cases[] = {
      {{}, "no command"},
      {{"lay"}, "unknown command or option 'lay'"},
      {{"--frob"}, "unknown command or option '--frob'"},
      {{"layout"}, "--user-sectors"},
      {{"layout", "--user-sectors"}, "--user-sectors needs a number"},
      {{"layout", "--user-sectors", "abc"}, "'abc'"},
      {{"layout", "--user-sectors", "4294967296"}, "4294967295"},
      {{"layout", "--user-sectors", "8192", "--protected-sectors", "-3"}, "'-3'"},
      {{"layout", "--user-sectors", "8192", "--fast"}, "layout: unknown option '--fast'"},
      {{"format"}, "needs a target"},
      {{"format", "--all", "a.img"}, "--all takes no target, not also 'a.img'"},
      {{"format", "a.img", "b.img", "--speed"}, "--speed tests one card at a time"},
      {{"format", "--all", "--speed"}, "--speed tests one card at a time"},
      {{"format", "a.img", "b.img", "--jobs", "0"}, "--jobs takes a number of cards, 1 or more, not '0'"},
      {{"format", "a.img", "-j", "two"}, "--jobs takes a number of cards"},
      {{"format", "a.img", "--jobs"}, "--jobs needs a number of cards"},
      {{"format", "a.img", "--type", "full"}, "unknown format type 'full'"},
      {{"format", "a.img", "-t", "full"}, "unknown format type 'full'"},
      {{"format", "a.img", "--type"}, "--type needs"},
      {{"format", "a.img", "-l"}, "--label needs"},
      {{"format", "a.img", "--force"}, "format: unknown option '--force'"},
      {{"format", "a.img", "-V"}, "format: unknown option '-V'"},
      {{"format", "a.img", "--card"}, "--card needs"},
      {{"inspect"}, "needs a target"},
      {{"inspect", "E:", "F:"}, "one target"},
      {{"list", "a.img"}, "list: unexpected argument 'a.img'"},
      {{"list", "--card"}, "--card needs"},
      {{"check"}, "needs a target"},
      {{"check", "E:", "--flush", "16M"}, "32M or more"},
      {{"check", "E:", "--flush", "lots"}, "32M or more"},
      {{"check", "E:", "--flush"}, "32M or more"},
      {{"check", "--restore", "a.journal", "--destructive"}, "takes no --flush or --destructive"},
      {{"check", "--restore", "a.journal", "E:", "F:"}, "check takes one target"},
      {{"check", "--restore", "a.journal", "--all"}, "takes no --all or --jobs"},
      {{"check", "E:", "--restore"}, "--restore needs the path of a journal file"},
      {{"format", "E:", "--flush", "64M"}, "use it with --check or --fit"},
      {{"check", "E:", "--type", "quick"}, "unknown option '--type'"},
      {{"check", "--all", "E:"}, "check: --all takes no target, not also 'E:'"},
      {{"check", "E:", "F:", "-j", "0"}, "--jobs takes a number of cards"},
      {{"speed"}, "needs a target"},
      {{"speed", "E:", "--class", "C8"}, "unknown class 'C8'; use C2, C4"},
      {{"speed", "E:", "--class", "U3,"}, "unknown class ''"},
      {{"speed", "E:", "--class"}, "--class needs one or more classes"},
      {{"speed", "E:", "--flush", "64M"}, "speed: unknown option '--flush'"},
      {{"format", "E:", "--class", "U3"}, "--class goes with --speed"},
      {{"watch", "E:"}, "watch: unexpected argument 'E:'"},
      {{"watch", "--all"}, "watch: unknown option '--all'"},
      {{"watch", "--speed"}, "watch: unknown option '--speed'"},
      {{"watch", "--card", "a.img"}, "watch: unknown option '--card'"},
      {{"watch", "--flush", "64M"}, "use it with --check or --fit"},
  };
  // These checks do not stop the test, so one run reports each row that fails, named by the text
  // it was meant to mention.
  for (const BadCase& c : cases) {
    Arguments parsed;
    std::string error;
    EXPECT_EQ(Parse(c.args, parsed, error), kExitUsage) << c.errorMentions;
    EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace cardwright::cli
