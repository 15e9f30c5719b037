#include "cardwright/cli/arguments.h"

#include <array>
#include <limits>
#include <utility>

#include "cardwright/device/sector_device.h"
#include "cardwright/format/capacity_plan.h"

namespace cardwright::cli {
namespace {

constexpr std::array<std::pair<std::string_view, FormatType>, 4> kFormatTypes = {{
    {"quick", FormatType::Quick},
    {"overwrite", FormatType::FullOverwrite},
    {"erase", FormatType::FullErase},
    {"overwrite-erase", FormatType::FullOverwriteErase},
}};

// Walks the options of one command; accepts both "--name value" and "--name=value".
class OptionReader {
 public:
  OptionReader(const std::vector<std::string_view>& args, std::size_t first) : args_(args), next_(first) {}

  bool Done() const { return next_ >= args_.size(); }

  // The next word, split at '=' when it is an option that carries its value inline.
  std::string_view Next() {
    std::string_view word = args_[next_++];
    inlineValue_.reset();
    if (word.starts_with("--")) {
      if (const std::size_t eq = word.find('='); eq != std::string_view::npos) {
        inlineValue_ = word.substr(eq + 1);
        word = word.substr(0, eq);
      }
    }
    return word;
  }

  bool HasInlineValue() const { return inlineValue_.has_value(); }

  std::optional<std::string_view> Value() {
    if (inlineValue_) return inlineValue_;
    if (Done()) return std::nullopt;
    return args_[next_++];
  }

 private:
  const std::vector<std::string_view>& args_;
  std::size_t next_;
  std::optional<std::string_view> inlineValue_;
};

int Fail(std::string& error, std::string text) {
  error = std::move(text);
  return kExitUsage;
}

int ReadSectors(OptionReader& reader, std::string_view option, uint32_t& out, std::string& error) {
  const std::optional<std::string_view> value = reader.Value();
  if (!value) return Fail(error, std::string(option) + " needs a number of sectors");
  const std::optional<uint32_t> number = ParseSectorCount(*value);
  if (!number) {
    return Fail(error, std::string(option) + " takes a whole number from 0 to 4294967295, not '" +
                           std::string(*value) + "'");
  }
  out = *number;
  return kExitOk;
}

// Switches take no value; "--adjust=1" is a mistake worth reporting.
int CheckSwitch(const OptionReader& reader, std::string_view option, std::string& error) {
  if (reader.HasInlineValue()) return Fail(error, std::string(option) + " takes no value");
  return kExitOk;
}

int ParseLayout(OptionReader reader, LayoutArguments& layout, bool& help, std::string& error) {
  bool haveUserSectors = false;
  while (!reader.Done()) {
    const std::string_view option = reader.Next();
    int status = kExitOk;
    if (option == "--help" || option == "-h") {
      help = true;
      return kExitOk;
    }
    if (option == "--user-sectors") {
      status = ReadSectors(reader, option, layout.userSectors, error);
      haveUserSectors = true;
    } else if (option == "--protected-sectors") {
      status = ReadSectors(reader, option, layout.protectedSectors, error);
    } else if (option == "--adjust") {
      status = CheckSwitch(reader, option, error);
      layout.adjust = true;
    } else if (option == "--json") {
      status = CheckSwitch(reader, option, error);
      layout.json = true;
    } else {
      return Fail(error, "layout: unknown option '" + std::string(option) + "'");
    }
    if (status != kExitOk) return status;
  }
  if (!haveUserSectors) return Fail(error, "layout needs --user-sectors N");
  return kExitOk;
}

int ReadCard(OptionReader& reader, std::vector<std::string>& cards, std::string& error) {
  const std::optional<std::string_view> value = reader.Value();
  if (!value || value->empty()) return Fail(error, "--card needs the path of a card image or block device");
  cards.emplace_back(*value);
  return kExitOk;
}

// The one word of a command that is not an option.
int ReadTarget(std::string_view command, std::string_view word, std::string& target, bool& haveTarget,
               std::string& error) {
  if (word.starts_with("-") && word != "-") {
    return Fail(error, std::string(command) + ": unknown option '" + std::string(word) + "'");
  }
  if (haveTarget) return Fail(error, std::string(command) + " takes one target, not also '" + std::string(word) + "'");
  target = std::string(word);
  haveTarget = true;
  return kExitOk;
}

int ParseFormat(OptionReader reader, FormatArguments& format, bool& help, std::string& error) {
  bool haveTarget = false;
  while (!reader.Done()) {
    const std::string_view word = reader.Next();
    int status = kExitOk;
    if (word == "--help" || word == "-h") {
      help = true;
      return kExitOk;
    }
    if (word == "--card") {
      status = ReadCard(reader, format.cards, error);
    } else if (word == "--type") {
      const std::optional<std::string_view> value = reader.Value();
      if (!value) return Fail(error, "--type needs one of quick, overwrite, erase, overwrite-erase");
      bool known = false;
      for (const auto& [name, type] : kFormatTypes) {
        if (*value == name) {
          format.type = type;
          known = true;
        }
      }
      if (!known) {
        return Fail(error, "unknown format type '" + std::string(*value) +
                               "'; use quick, overwrite, erase or overwrite-erase");
      }
    } else if (word == "--label") {
      const std::optional<std::string_view> value = reader.Value();
      if (!value) return Fail(error, "--label needs a text (use --label \"\" for no label)");
      format.label = std::string(*value);
    } else if (word == "--adjust") {
      status = CheckSwitch(reader, word, error);
      format.adjust = true;
    } else if (word == "--yes") {
      status = CheckSwitch(reader, word, error);
      format.yes = true;
    } else if (word == "--check") {
      status = CheckSwitch(reader, word, error);
      format.check = true;
    } else {
      status = ReadTarget("format", word, format.target, haveTarget, error);
    }
    if (status != kExitOk) return status;
  }
  if (!haveTarget) return Fail(error, "format needs a target: a drive letter (E:), a card image or a block device");
  return kExitOk;
}

int ParseInspect(OptionReader reader, InspectArguments& inspect, bool& help, std::string& error) {
  bool haveTarget = false;
  while (!reader.Done()) {
    const std::string_view word = reader.Next();
    int status = kExitOk;
    if (word == "--help" || word == "-h") {
      help = true;
      return kExitOk;
    }
    if (word == "--card") {
      status = ReadCard(reader, inspect.cards, error);
    } else if (word == "--json") {
      status = CheckSwitch(reader, word, error);
      inspect.json = true;
    } else {
      status = ReadTarget("inspect", word, inspect.target, haveTarget, error);
    }
    if (status != kExitOk) return status;
  }
  if (!haveTarget) return Fail(error, "inspect needs a target: a drive letter (E:), a card image or a block device");
  return kExitOk;
}

int ParseCheck(OptionReader reader, CheckArguments& check, bool& help, std::string& error) {
  bool haveTarget = false;
  while (!reader.Done()) {
    const std::string_view word = reader.Next();
    int status = kExitOk;
    if (word == "--help" || word == "-h") {
      help = true;
      return kExitOk;
    }
    if (word == "--card") {
      status = ReadCard(reader, check.cards, error);
    } else if (word == "--json") {
      status = CheckSwitch(reader, word, error);
      check.json = true;
    } else if (word == "--yes") {
      status = CheckSwitch(reader, word, error);
      check.yes = true;
    } else if (word == "--flush") {
      const std::optional<std::string_view> value = reader.Value();
      const std::optional<uint32_t> sectors = value ? ParseFlushSize(*value) : std::nullopt;
      if (!sectors || *sectors < kGridSpacingSectors) {
        return Fail(error, "--flush takes a size of 64M or more, such as 256M or 1G");
      }
      check.flushSectors = *sectors;
    } else {
      status = ReadTarget("check", word, check.target, haveTarget, error);
    }
    if (status != kExitOk) return status;
  }
  if (!haveTarget) return Fail(error, "check needs a target: a drive letter (E:), a card image or a block device");
  return kExitOk;
}

int ParseList(OptionReader reader, ListArguments& list, bool& help, std::string& error) {
  while (!reader.Done()) {
    const std::string_view word = reader.Next();
    if (word == "--help" || word == "-h") {
      help = true;
      return kExitOk;
    }
    if (word != "--card") return Fail(error, "list: unknown argument '" + std::string(word) + "'");
    if (const int status = ReadCard(reader, list.cards, error); status != kExitOk) return status;
  }
  return kExitOk;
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

std::string_view FormatTypeName(FormatType type) {
  for (const auto& [name, known] : kFormatTypes) {
    if (known == type) return name;
  }
  return {};
}

int ParseArguments(const std::vector<std::string_view>& args, Arguments& parsed, std::string& error) {
  parsed = Arguments{};
  if (args.empty()) return Fail(error, "no command given; see cardwright-cli --help");
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    parsed.command = Command::Help;
    return kExitOk;
  }
  bool help = false;
  int status = kExitOk;
  if (command == "layout") {
    parsed.command = Command::Layout;
    status = ParseLayout(OptionReader(args, 1), parsed.layout, help, error);
  } else if (command == "format") {
    parsed.command = Command::Format;
    status = ParseFormat(OptionReader(args, 1), parsed.format, help, error);
  } else if (command == "inspect") {
    parsed.command = Command::Inspect;
    status = ParseInspect(OptionReader(args, 1), parsed.inspect, help, error);
  } else if (command == "check") {
    parsed.command = Command::Check;
    status = ParseCheck(OptionReader(args, 1), parsed.check, help, error);
  } else if (command == "list") {
    parsed.command = Command::List;
    status = ParseList(OptionReader(args, 1), parsed.list, help, error);
  } else {
    return Fail(error, "unknown command '" + std::string(command) + "'; see cardwright-cli --help");
  }
  if (help) parsed.command = Command::Help;
  return status;
}

std::string UsageText() {
  return "Usage:\n"
         "  cardwright-cli layout --user-sectors N [--protected-sectors P] [--adjust] [--json]\n"
         "      The layout a card of N user sectors (and P protected sectors) gets, or why it gets none.\n"
         "      Exit 0 when there is a layout, 1 when the size is refused.\n"
         "  cardwright-cli list [--card PATH]...\n"
         "      The removable drives with a card: letter, device, size and card class (SD, SDHC, SDXC).\n"
         "      --card lists a card image file or a block device (a loop device) as a drive too.\n"
         "  cardwright-cli format TARGET [--type quick|overwrite|erase|overwrite-erase] [--adjust]\n"
         "                 [--label TEXT] [--check] [--yes] [--card PATH]\n"
         "      Formats a card: TARGET is a drive letter (E:), or a card image file or removable block\n"
         "      device, which becomes a drive for this run. overwrite fills the card with 0xFF first,\n"
         "      erase has the card erase itself, overwrite-erase does both. Asks before writing unless\n"
         "      --yes is given. Ctrl-C cancels an erase; a second Ctrl-C stops the run.\n"
         "      --check runs the capacity check first (see check) and formats only a genuine card.\n"
         "      Exit 0 when the card was formatted, 1 when the check, the user or the format said no.\n"
         "  cardwright-cli check TARGET [--json] [--flush SIZE] [--yes] [--card PATH]\n"
         "      Finds out whether the card really holds its capacity: writes test data to about a\n"
         "      thousand places and to 64 MiB at each end (--flush makes these larger, to outrun a\n"
         "      larger cache), then reads it back. Destroys what the card holds; asks first unless\n"
         "      --yes is given. Exit 0 when the card is genuine, 1 when it is fake, 2 when it failed\n"
         "      reads or writes, or there is no verdict.\n"
         "  cardwright-cli inspect TARGET [--json] [--card PATH]\n"
         "      Reads the card and tells, field by field, whether its partition table and file system\n"
         "      follow the layout rules for its capacity. Exit 0 when they do, 1 when they do not,\n"
         "      2 when the card cannot be read.\n"
         "  cardwright-cli --help\n"
         "\n"
         "Options:\n"
         "  --adjust   fit the formatted size to whole cylinders\n"
         "  --json     print the layout, or what inspect found, as one JSON object\n"
         "  --card     add an image file or a block device as a drive (a letter from D: up)\n"
         "  --label    volume label, UTF-8; FAT labels are stored in capitals\n"
         "\n"
         "Any command exits 2 on bad arguments or a target that cannot be opened.\n";
}

}  // namespace cardwright::cli
