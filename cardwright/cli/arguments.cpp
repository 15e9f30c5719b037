#include "cardwright/cli/arguments.h"

#include <array>
#include <limits>
#include <utility>

namespace cardwright::cli {
namespace {

constexpr std::array<std::pair<std::string_view, FormatType>, 4> kFormatTypes = {{
    {"quick", FormatType::Quick},
    {"overwrite", FormatType::Overwrite},
    {"erase", FormatType::Erase},
    {"overwrite-erase", FormatType::OverwriteErase},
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

int ParseFormat(OptionReader reader, FormatArguments& format, bool& help, std::string& error) {
  bool haveTarget = false;
  while (!reader.Done()) {
    const std::string_view word = reader.Next();
    int status = kExitOk;
    if (word == "--help" || word == "-h") {
      help = true;
      return kExitOk;
    }
    if (word == "--type") {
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
    } else if (word.starts_with("-") && word != "-") {
      return Fail(error, "format: unknown option '" + std::string(word) + "'");
    } else if (haveTarget) {
      return Fail(error, "format takes one target, not also '" + std::string(word) + "'");
    } else {
      format.target = std::string(word);
      haveTarget = true;
    }
    if (status != kExitOk) return status;
  }
  if (!haveTarget) return Fail(error, "format needs a target: the path of a card image file");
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
    const std::optional<std::string_view> value = reader.Value();
    if (!value) return Fail(error, "--card needs the path of a card image file or block device");
    list.cards.emplace_back(*value);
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
         "  cardwright-cli format IMAGE [--type quick] [--label TEXT] [--adjust] [--yes]\n"
         "      Quick-formats a card image file (its size in 512-byte sectors is the card's user area).\n"
         "      Asks before writing unless --yes is given. Exit 0 when the card was formatted.\n"
         "      --type also knows overwrite, erase and overwrite-erase, which this build cannot run yet.\n"
         "  cardwright-cli list [--card PATH]...\n"
         "      The removable drives with a card: letter, device, size and card class (SD, SDHC, SDXC).\n"
         "      --card lists a card image file or a block device (a loop device) as a drive too.\n"
         "  cardwright-cli --help\n"
         "\n"
         "Options:\n"
         "  --adjust   fit the formatted size to whole cylinders\n"
         "  --json     print the layout as one JSON object\n"
         "  --label    volume label, UTF-8; FAT labels are stored in capitals\n"
         "\n"
         "Any command exits 2 on bad arguments or a target that cannot be opened.\n";
}

}  // namespace cardwright::cli
