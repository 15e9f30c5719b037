// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "cardwright/device/sector_device.h"
#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/speed_classes.h"
#include "cardwright/resources/product_version.h"

namespace cardwright::cli {
namespace {

constexpr std::array<std::pair<std::string_view, FormatType>, 4> kFormatTypes = {{
    {"quick", FormatType::Quick},
    {"overwrite", FormatType::FullOverwrite},
    {"erase", FormatType::FullErase},
    {"overwrite-erase", FormatType::FullOverwriteErase},
}};

// What each option that takes a value expects, for the message when the value is missing.
struct ValueOption {
  std::string_view longName;
  std::string_view shortName;
  std::string_view needs;
};

constexpr std::array<ValueOption, 9> kValueOptions = {{
    {"--user-sectors", "", "a number of sectors"},
    {"--protected-sectors", "", "a number of sectors"},
    {"--type", "-t", "one of quick, overwrite, erase, overwrite-erase"},
    {"--label", "-l", "a text (use --label \"\" for no label)"},
    {"--card", "", "the path of a card image or block device"},
    {"--flush", "", "a size of 32M or more, such as 256M or 1G"},
    {"--restore", "", "the path of a journal file"},
    {"--class", "", "one or more classes, such as U3 or C10,V30,A2"},
    {"--jobs", "-j", "a number of cards, 1 or more"},
}};

const ValueOption* FindValueOption(std::string_view word) {
  for (const ValueOption& option : kValueOptions) {
    if (word == option.longName || (!option.shortName.empty() && word == option.shortName)) return &option;
  }
  return nullptr;
}

// Whether an option word takes the next word as its value: a value option's name alone, or a cluster
// of short switches that ends in a value option's letter ("-yl" NAME).
bool TakesNextWord(std::string_view word) {
  if (word.starts_with("--")) return FindValueOption(word) != nullptr;
  for (std::size_t i = 1; i < word.size(); ++i) {
    const ValueOption* option = FindValueOption(std::string("-") + word[i]);
    if (option != nullptr) return i + 1 == word.size();
  }
  return false;
}

bool IsProgramOption(std::string_view word) {
  return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

// The words with the options given before the command moved behind it, so they count for the command
// as if they followed it ("--json list" is "list --json"); a command's options are not the program's,
// and the parser would take them as left over. --help and --version stay in front: they are the
// program's. Without a command among the words, nothing moves.
std::vector<std::string_view> CommandFirst(const std::vector<std::string_view>& args, const CLI::App& app) {
  std::size_t at = 0;
  while (at < args.size() && args[at].starts_with('-') && args[at] != "-" && args[at] != "--") {
    at += TakesNextWord(args[at]) ? 2 : 1;
  }
  const auto names = [&](const CLI::App* command) { return command->check_name(std::string(args[at])); };
  if (at == 0 || at >= args.size() || app.get_subcommands(names).empty()) return args;

  std::vector<std::string_view> words;
  std::vector<std::string_view> moved;
  for (std::size_t i = 0; i < at; ++i) {
    if (IsProgramOption(args[i])) {
      words.push_back(args[i]);
      continue;
    }
    moved.push_back(args[i]);
    if (TakesNextWord(args[i]) && i + 1 < at) moved.push_back(args[++i]);
  }
  words.push_back(args[at]);
  words.insert(words.end(), moved.begin(), moved.end());
  words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  return words;
}

// The words as the parser takes them: last first. "--label=" is an empty label, as "--label ''" is;
// the parser would otherwise take the next word as the value.
std::vector<std::string> ParserWords(const std::vector<std::string_view>& args) {
  std::vector<std::string> words;
  for (const std::string_view word : args) {
    const std::string_view name = word.substr(0, word.size() - 1);
    if (word.ends_with('=') && name.starts_with("--") && FindValueOption(name) != nullptr) {
      words.emplace_back(name);
      words.emplace_back();
    } else {
      words.emplace_back(word);
    }
  }
  std::reverse(words.begin(), words.end());
  return words;
}

int Fail(std::string& error, std::string text) {
  error = std::move(text);
  return kExitUsage;
}

int ReadSectors(const std::string& value, std::string_view option, uint32_t& out, std::string& error) {
  const std::optional<uint32_t> number = ParseSectorCount(value);
  if (!number) {
    return Fail(error, std::string(option) + " takes a whole number from 0 to 4294967295, not '" + value + "'");
  }
  out = *number;
  return kExitOk;
}

int ReadFormatType(const std::string& value, FormatType& type, std::string& error) {
  for (const auto& [name, known] : kFormatTypes) {
    if (value == name) {
      type = known;
      return kExitOk;
    }
  }
  return Fail(error, "unknown format type '" + value + "'; use quick, overwrite, erase or overwrite-erase");
}

int ReadFlushSize(const std::string& value, uint32_t& sectors, std::string& error) {
  const std::optional<uint32_t> size = ParseFlushSize(value);
  if (!size || *size < kDefaultFlushSectors) {
    return Fail(error, "--flush takes a size of 32M or more, such as 256M or 1G, not '" + value + "'");
  }
  sectors = *size;
  return kExitOk;
}

// The one target of format, check, speed and inspect: the words that are not options.
int ReadTarget(const CLI::App& command, const std::vector<std::string>& words, std::string& target,
               std::string& error) {
  if (words.empty()) {
    return Fail(error, command.get_name() + " needs a target: a drive letter (E:), a card image or a block device");
  }
  if (words.size() > 1) return Fail(error, command.get_name() + " takes one target, not also '" + words[1] + "'");
  target = words[0];
  return kExitOk;
}

// The targets of format and check: one or more words that are not options, or none with --all.
int ReadTargets(const CLI::App& command, const std::vector<std::string>& words, bool all, std::string& target,
                std::vector<std::string>& targets, std::string& error) {
  if (all && !words.empty()) {
    return Fail(error, command.get_name() + ": --all takes no target, not also '" + words[0] + "'");
  }
  if (all) return kExitOk;
  const std::vector<std::string> first(words.begin(), words.begin() + (words.empty() ? 0 : 1));
  if (ReadTarget(command, first, target, error) != kExitOk) return kExitUsage;
  targets = words;
  return kExitOk;
}

int ReadJobs(const std::string& value, uint32_t& jobs, std::string& error) {
  const std::optional<uint32_t> number = ParseSectorCount(value);
  if (!number || *number == 0) return Fail(error, "--jobs takes a number of cards, 1 or more, not '" + value + "'");
  jobs = *number;
  return kExitOk;
}

// The options format and watch share, with the words they take until they are read.
struct FormatWords {
  std::string type;
  std::string label;
  CLI::Option* labelOption = nullptr;
  std::string flush;
  std::string jobs;
};

void AddFormatOptions(CLI::App& command, FormatArguments& format, FormatWords& words) {
  command.add_option("-t,--type", words.type)->type_name("TYPE");
  words.labelOption = command.add_option("-l,--label", words.label)->type_name("TEXT");
  command.add_flag("--adjust", format.adjust);
  command.add_flag("--check", format.check);
  command.add_flag("--fit", format.fit);
  command.add_option("--flush", words.flush)->type_name("SIZE");
  command.add_flag("-y,--yes", format.yes);
  command.add_flag("-q,--quiet", format.quiet);
  command.add_flag("--json", format.json);
  command.add_option("-j,--jobs", words.jobs)->type_name("N");
}

int ReadFormatOptions(const CLI::App& command, const FormatWords& words, FormatArguments& format, std::string& error) {
  int status = kExitOk;
  if (command.count("--jobs") != 0) status = ReadJobs(words.jobs, format.jobs, error);
  if (status == kExitOk && command.count("--type") != 0) status = ReadFormatType(words.type, format.type, error);
  if (words.labelOption->count() != 0) format.label = words.label;
  if (status == kExitOk && command.count("--flush") != 0) {
    status = format.check || format.fit
                 ? ReadFlushSize(words.flush, format.flushSectors, error)
                 : Fail(error, "--flush sizes the capacity check's flush regions; use it with --check or --fit");
  }
  return status;
}

// Options nobody declared: the parser leaves them over instead of failing, so the message can name them.
int RefuseLeftOvers(const CLI::App& command, std::string& error) {
  for (const std::string& word : command.remaining()) {
    if (word == "--") continue;  // the parser keeps the mark among what it leaves over
    const std::string_view kind = word.starts_with('-') ? "unknown option" : "unexpected argument";
    return Fail(error, command.get_name() + ": " + std::string(kind) + " '" + word + "'");
  }
  return kExitOk;
}

// Each --card and --class takes the one word after it; the words after that are targets.
void AddCardOption(CLI::App& command, std::vector<std::string>& cards) {
  command.add_option("--card", cards, "add a card image file or a block device as a drive")
      ->type_name("PATH")
      ->allow_extra_args(false);
}

void AddClassOption(CLI::App& command, std::vector<std::string>& values) {
  command.add_option("--class", values, "the classes the card's label names")->type_name("C")->allow_extra_args(false);
}

int ReadClasses(const std::vector<std::string>& values, std::vector<std::string>& classes, std::string& error) {
  for (const std::string& value : values) {
    if (!ReadClassNames(value, classes, error)) return kExitUsage;
  }
  return kExitOk;
}

// Parser errors in the program's own words.
std::string Explain(const CLI::ParseError& e, const std::vector<std::string_view>& args) {
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && !args.empty()) {
    // The parser takes any word after a value option as its value, so only the last word can lack one.
    if (const ValueOption* option = FindValueOption(args.back())) {
      return std::string(option->longName) + " needs " + std::string(option->needs);
    }
  }
  return std::string(e.what()) + "; see cardwright-cli --help";
}

}  // namespace

std::optional<uint32_t> ParseSectorCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> ParseFlushSize(std::string_view text) {
  std::size_t digits = 0;
  uint64_t value = 0;
  // Far above any card, and low enough that no unit overflows it.
  constexpr uint64_t kLargest = uint64_t{1} << 42;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    if (value > kLargest) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  std::string_view unit = text.substr(digits);
  if (unit.ends_with("iB")) unit.remove_suffix(2);
  constexpr std::string_view kUnits = "KMGT";
  if (unit.size() > 1) return std::nullopt;
  if (unit.size() == 1) {
    const std::size_t power = kUnits.find(static_cast<char>(unit[0] & ~0x20));
    if (power == std::string_view::npos) return std::nullopt;
    const std::size_t shift = 10 * (power + 1);
    if (value > kLargest >> shift) return std::nullopt;
    value <<= shift;
  }
  constexpr uint64_t kStampBytes = uint64_t{kStampSectors} * kSectorBytes;
  const uint64_t sectors = (value + kStampBytes - 1) / kStampBytes * kStampSectors;
  if (sectors > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(sectors);
}

bool ReadClassNames(std::string_view text, std::vector<std::string>& classes, std::string& error) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string_view word = text.substr(start, end - start);
    const SpeedClass* found = FindSpeedClass(word);
    if (found == nullptr) {
      error = "unknown class '" + std::string(word) + "'; use C2, C4, C6, C10, U1, U3, V6, V10, V30, V60, V90, A1 or A2";
      return false;
    }
    if (std::find(classes.begin(), classes.end(), found->name) == classes.end()) classes.emplace_back(found->name);
    start = end + 1;
  }
  return true;
}

std::string_view FormatTypeName(FormatType type) {
  for (const auto& [name, known] : kFormatTypes) {
    if (known == type) return name;
  }
  return {};
}

int ParseArguments(const std::vector<std::string_view>& args, Arguments& parsed, std::string& error) {
  parsed = Arguments{};
  if (args.empty()) return Fail(error, "no command given; see cardwright-cli --help");
  if (args[0] == "help") {
    parsed.command = Command::Help;
    return kExitOk;
  }

  CLI::App app("Formats SD, SDHC and SDXC cards by the SD card file-system layout rules.", "cardwright-cli");
  // --help and --version print and end the run whatever else is given; the callers print the texts.
  app.set_help_flag();
  bool help = false;
  bool version = false;
  app.add_flag("-h,--help", help);
  app.add_flag("-V,--version", version);
  app.require_subcommand(0, 1);
  app.allow_extras();

  std::string userSectors;
  std::string protectedSectors;
  CLI::App* layout = app.add_subcommand("layout", "the layout a card of N user sectors gets");
  layout->add_option("--user-sectors", userSectors)->type_name("N");
  layout->add_option("--protected-sectors", protectedSectors)->type_name("P");
  layout->add_flag("--adjust", parsed.layout.adjust);
  layout->add_flag("--json", parsed.layout.json);

  std::vector<std::string> formatTargets;
  FormatWords formatWords;
  CLI::App* format = app.add_subcommand("format", "format a card");
  format->add_option("target", formatTargets)->type_name("TARGET");
  AddFormatOptions(*format, parsed.format, formatWords);
  format->add_flag("--speed", parsed.format.speed);
  std::vector<std::string> formatClasses;
  AddClassOption(*format, formatClasses);
  format->add_flag("--all", parsed.format.all);
  AddCardOption(*format, parsed.format.cards);

  FormatWords watchWords;
  CLI::App* watch = app.add_subcommand("watch", "format every card put in from now on");
  AddFormatOptions(*watch, parsed.watch.format, watchWords);
  watch->add_flag("--once", parsed.watch.once);

  std::vector<std::string> checkTargets;
  std::string flushSize;
  CLI::App* check = app.add_subcommand("check", "find out whether a card holds its capacity");
  check->add_option("target", checkTargets)->type_name("TARGET");
  check->add_option("--flush", flushSize)->type_name("SIZE");
  check->add_flag("--destructive", parsed.check.destructive);
  std::string journal;
  check->add_option("--restore", journal)->type_name("JOURNAL");
  check->add_flag("-y,--yes", parsed.check.yes);
  check->add_flag("--json", parsed.check.json);
  check->add_flag("--all", parsed.check.all);
  std::string checkJobs;
  check->add_option("-j,--jobs", checkJobs)->type_name("N");
  AddCardOption(*check, parsed.check.cards);

  std::vector<std::string> speedTargets;
  std::vector<std::string> speedClasses;
  CLI::App* speed = app.add_subcommand("speed", "find out whether a card is as fast as its class");
  speed->add_option("target", speedTargets)->type_name("TARGET");
  AddClassOption(*speed, speedClasses);
  speed->add_flag("-y,--yes", parsed.speed.yes);
  speed->add_flag("--json", parsed.speed.json);
  AddCardOption(*speed, parsed.speed.cards);

  std::vector<std::string> inspectTargets;
  CLI::App* inspect = app.add_subcommand("inspect", "check a card against the layout rules");
  inspect->add_option("target", inspectTargets)->type_name("TARGET");
  inspect->add_flag("--json", parsed.inspect.json);
  AddCardOption(*inspect, parsed.inspect.cards);

  CLI::App* list = app.add_subcommand("list", "the removable drives with a card");
  list->add_flag("--json", parsed.list.json);
  AddCardOption(*list, parsed.list.cards);

  for (CLI::App* command : {layout, format, watch, check, speed, inspect, list}) {
    command->set_help_flag();
    command->add_flag("-h,--help", help);
    command->allow_extras();
  }

  const std::vector<std::string_view> words = CommandFirst(args, app);
  try {
    app.parse(ParserWords(words));
  } catch (const CLI::ParseError& e) {
    return Fail(error, Explain(e, words));
  }
  if (help) {
    parsed.command = Command::Help;
    return kExitOk;
  }
  if (version) {
    parsed.command = Command::Version;
    return kExitOk;
  }
  // Words before the command that belong to no command are refused, never dropped.
  if (const std::vector<std::string> left = app.remaining(); !left.empty()) {
    return Fail(error, "unknown command or option '" + left.front() + "'; see cardwright-cli --help");
  }
  if (app.get_subcommands().empty()) return Fail(error, "no command given; see cardwright-cli --help");

  int status = kExitOk;
  if (layout->parsed()) {
    parsed.command = Command::Layout;
    status = RefuseLeftOvers(*layout, error);
    if (status == kExitOk && layout->count("--user-sectors") == 0) {
      status = Fail(error, "layout needs --user-sectors N");
    }
    if (status == kExitOk) status = ReadSectors(userSectors, "--user-sectors", parsed.layout.userSectors, error);
    if (status == kExitOk && layout->count("--protected-sectors") != 0) {
      status = ReadSectors(protectedSectors, "--protected-sectors", parsed.layout.protectedSectors, error);
    }
  } else if (format->parsed()) {
    parsed.command = Command::Format;
    status = RefuseLeftOvers(*format, error);
    if (status == kExitOk) {
      status = ReadTargets(*format, formatTargets, parsed.format.all, parsed.format.target, parsed.format.targets, error);
    }
    if (status == kExitOk && parsed.format.speed && (parsed.format.all || parsed.format.targets.size() > 1)) {
      status = Fail(error, "format: --speed tests one card at a time; name one target");
    }
    if (status == kExitOk) status = ReadFormatOptions(*format, formatWords, parsed.format, error);
    if (status == kExitOk) status = ReadClasses(formatClasses, parsed.format.classes, error);
    if (status == kExitOk && !parsed.format.classes.empty() && !parsed.format.speed) {
      status = Fail(error, "format: --class goes with --speed");
    }
  } else if (watch->parsed()) {
    parsed.command = Command::Watch;
    status = RefuseLeftOvers(*watch, error);
    if (status == kExitOk) status = ReadFormatOptions(*watch, watchWords, parsed.watch.format, error);
  } else if (check->parsed()) {
    parsed.command = Command::Check;
    status = RefuseLeftOvers(*check, error);
    if (check->count("--restore") != 0) {
      parsed.check.restore = journal;
      if (status == kExitOk && (check->count("--flush") != 0 || parsed.check.destructive)) {
        status = Fail(error, "--restore puts back what a check kept; it takes no --flush or --destructive");
      }
      if (status == kExitOk && (parsed.check.all || check->count("--jobs") != 0)) {
        status = Fail(error, "--restore puts back one journal on one card; it takes no --all or --jobs");
      }
      // The target may be left out: the card the journal was made for.
      if (status == kExitOk && !checkTargets.empty()) {
        status = ReadTarget(*check, checkTargets, parsed.check.target, error);
      }
    } else if (status == kExitOk) {
      status = ReadTargets(*check, checkTargets, parsed.check.all, parsed.check.target, parsed.check.targets, error);
    }
    if (status == kExitOk && check->count("--jobs") != 0) status = ReadJobs(checkJobs, parsed.check.jobs, error);
    if (status == kExitOk && check->count("--flush") != 0) {
      status = ReadFlushSize(flushSize, parsed.check.flushSectors, error);
    }
  } else if (speed->parsed()) {
    parsed.command = Command::Speed;
    status = RefuseLeftOvers(*speed, error);
    if (status == kExitOk) status = ReadTarget(*speed, speedTargets, parsed.speed.target, error);
    if (status == kExitOk) status = ReadClasses(speedClasses, parsed.speed.classes, error);
  } else if (inspect->parsed()) {
    parsed.command = Command::Inspect;
    status = RefuseLeftOvers(*inspect, error);
    if (status == kExitOk) status = ReadTarget(*inspect, inspectTargets, parsed.inspect.target, error);
  } else if (list->parsed()) {
    parsed.command = Command::List;
    status = RefuseLeftOvers(*list, error);
  }
  return status;
}

std::string UsageText() {
  return "Usage:\n"
         "  cardwright-cli layout --user-sectors N [--protected-sectors P] [--adjust] [--json]\n"
         "      The layout a card of N user sectors (and P protected sectors) gets, or why it gets none.\n"
         "      Exit 0 when there is a layout, 1 when the size is refused.\n"
         "  cardwright-cli list [--json] [--card PATH]...\n"
         "      The removable drives with a card: letter, device, size and card class (SD, SDHC, SDXC).\n"
         "      --card lists a card image file or a block device (a loop device) as a drive too.\n"
         "  cardwright-cli format [-t quick|overwrite|erase|overwrite-erase] [--adjust] [-l TEXT]\n"
         "                 [--check | --fit] [--flush SIZE] [--speed [--class C]...] [-y] [-q] [--json]\n"
         "                 [-j N] [--card PATH]... [--] TARGET...\n"
         "  cardwright-cli format [format options] --all [-j N]\n"
         "      Formats a card: TARGET is a drive letter (E:), or a card image file or removable block\n"
         "      device, which becomes a drive for this run. overwrite fills the card with 0xFF first,\n"
         "      erase has the card erase itself, overwrite-erase does both. Asks before writing unless\n"
         "      --yes is given. Ctrl-C stops the run after the current write and says what the card\n"
         "      holds; a second Ctrl-C, or SIGTERM, stops at once even if the card stalls. A stopped run\n"
         "      exits 130 (143 after SIGTERM).\n"
         "      --check runs the capacity check first (see check) and formats only a genuine card;\n"
         "      --fit formats a card that keeps less than it claims at the size it keeps.\n"
         "      --speed runs the speed test (see speed) afterwards, in the new volume's free space.\n"
         "      Exit 0 when the card was formatted completely, 3 when it was formatted but a last step\n"
         "      (label, FAT32 free-space reset, partition table re-read) failed, 1 when the check, the\n"
         "      user or the format said no (or, with --speed, the card does not meet a class).\n"
         "      Several TARGETs, or --all (every drive list shows), are formatted at once, each card\n"
         "      its own run, after one question that names them all; -j N runs N at a time. A table\n"
         "      follows (--json: an object a line per event and a summary). Exit 0 when every card\n"
         "      was formatted completely, else the worst of the cards': 130 or 143 (stopped), then 2,\n"
         "      then 1, then 3.\n"
         "  cardwright-cli watch [format options] [--once]\n"
         "      A station: waits for cards, and formats each card put into a removable drive after it\n"
         "      started, a run of its own per card, with the same options as format (but --speed).\n"
         "      It never touches a card that was in when it started, nor a disk that is not\n"
         "      removable. A line per card, with a bell on a terminal when a card is done. Asks once\n"
         "      at the start unless --yes is given. Ctrl-C ends the watch: running cards stop after\n"
         "      their current write and say what they hold (a second Ctrl-C stops them at once).\n"
         "      --once ends after the first card. A table follows. Exit 0 when every card was\n"
         "      formatted completely, else the worst of the cards' as for several TARGETs.\n"
         "  cardwright-cli check [--json] [--flush SIZE] [--destructive] [-y] [-j N]\n"
         "                 [--card PATH]... [--] TARGET...\n"
         "  cardwright-cli check [check options] --all [-j N]\n"
         "  cardwright-cli check --restore JOURNAL [--json] [-y] [--card PATH]... [--] [TARGET]\n"
         "      Finds out whether the card really holds its capacity: writes test data to about two\n"
         "      thousand places and to 32 MiB at each end (--flush makes these larger, to outrun a\n"
         "      larger cache), then reads it back. It keeps what the card held there in a journal and\n"
         "      puts it back at the end (--destructive keeps nothing); --restore puts back what an\n"
         "      interrupted check kept. Asks first unless --yes is given. Exit 0 when the card is\n"
         "      genuine, 1 when it is fake, 2 when it failed reads or writes, or there is no verdict,\n"
         "      3 when what it held could not be put back (the journal stays), 130 after Ctrl-C.\n"
         "      Several TARGETs, or --all, are checked at once as format does them; exit 0 when every\n"
         "      card is genuine, else the worst of the cards': 130 or 143 (stopped), then 3, then 2,\n"
         "      then 1.\n"
         "  cardwright-cli speed [--class C]... [--json] [-y] [--card PATH]... [--] TARGET\n"
         "      Finds out whether the card is as fast as its class: times writing in the card's\n"
         "      allocation units over 256 MiB or more, reading it back, and random 4 KiB writes and\n"
         "      reads, and holds the figures against the classes the card claims (where the SD host\n"
         "      shows them) and those --class names. Destroys what the card holds; asks first unless\n"
         "      --yes is given. Exit 0 when every class is met, 1 when one is not, 2 when there is\n"
         "      no verdict.\n"
         "  cardwright-cli inspect [--json] [--card PATH]... [--] TARGET\n"
         "      Reads the card and tells, field by field, whether its partition table and file system\n"
         "      follow the layout rules for its capacity. Exit 0 when they do, 1 when they do not,\n"
         "      2 when the card cannot be read.\n"
         "  cardwright-cli --help | --version\n"
         "\n"
         "Options:\n"
         "  -t, --type TYPE   quick (the default), overwrite, erase or overwrite-erase\n"
         "  -l, --label TEXT  volume label, UTF-8; FAT labels are stored in capitals\n"
         "  -y, --yes         format, check or test without asking\n"
         "  -q, --quiet       no progress lines and no report; errors still show\n"
         "      --adjust      fit the formatted size to whole cylinders\n"
         "      --all         format, check: every drive list shows, each card its own run\n"
         "  -j, --jobs N      format, check, watch: at most N cards at a time (all at once by default)\n"
         "      --check       format only a card the capacity check finds genuine\n"
         "      --fit         check, and format a fake card at the size it keeps\n"
         "      --flush SIZE  check: test data at each end of the card, 32M (the default) or more\n"
         "      --destructive check: keep nothing of what the card holds (quicker)\n"
         "      --restore JOURNAL  put back what an interrupted check kept\n"
         "      --once        watch: end after the first card\n"
         "      --speed       format: test the card's speed after the format, in its free space\n"
         "      --class C     speed: a class the card's label names: C2, C4, C6, C10, U1, U3, V6, V10,\n"
         "                    V30, V60, V90, A1 or A2; repeat it or join the names with commas\n"
         "      --json        print the layout, drives, outcome, verdicts or what inspect found as JSON\n"
         "      --card PATH   add an image file or a block device as a drive (a letter from D: up)\n"
         "  -V, --version     print the version and exit\n"
         "  -h, --help        print this help and exit\n"
         "  --                the words after it are targets, even when they start with '-'\n"
         "\n"
         "Any command exits 2 on bad arguments or a target that cannot be opened.\n";
}

std::string VersionText() { return VersionLine("cardwright-cli"); }

}  // namespace cardwright::cli
