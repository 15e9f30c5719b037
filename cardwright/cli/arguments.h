// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cardwright/device/format_options.h"

namespace cardwright::cli {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // the card gets no layout, or the format did not succeed
inline constexpr int kExitUsage = 2;    // bad arguments, or a target that cannot be used at all
// The card holds its new file system, but a step after the writes failed (the volume label, the FAT32
// housekeeping, the system's reading of the new partition table).
inline constexpr int kExitFormattedWithFault = 3;
// A command stopped by Ctrl-C or SIGTERM exits with 128 + the signal, as the shell reports a death by it.

struct LayoutArguments {
  uint32_t userSectors = 0;
  uint32_t protectedSectors = 0;
  bool adjust = false;
  bool json = false;
};

struct FormatArguments {
  std::string target;                // the first target
  std::vector<std::string> targets;  // every target, in the order given
  bool all = false;                  // --all: every card the drive list shows
  uint32_t jobs = 0;                 // --jobs N: cards formatted at once; 0: all of them
  FormatType type = FormatType::Quick;
  std::optional<std::string> label;  // bytes as given; decoded by the command
  bool adjust = false;
  bool yes = false;
  bool quiet = false;  // no progress lines and no report; questions and errors still show
  bool json = false;   // the outcome as one JSON object instead of the report
  bool check = false;  // --check: a capacity check before the erase
  bool fit = false;    // --fit: the check, and a card that keeps less than it claims laid out at what it keeps
  uint32_t flushSectors = 0;  // --flush SIZE in sectors for the check; 0: the default
  bool speed = false;  // --speed: a speed test in the new volume's free space after the format
  std::vector<std::string> classes;  // --class: the classes the label names, by their names ("U3")
  std::vector<std::string> cards;  // --card PATH: more drives for this run
};

// A station: every card put in after the start is formatted with the format options, a run per card.
struct WatchArguments {
  FormatArguments format;  // no targets, --all, --card or --speed
  bool once = false;       // --once: end after the first card
};

struct CheckArguments {
  std::string target;                // the first target; may be empty with --restore: the card the journal names
  std::vector<std::string> targets;  // every target, in the order given
  bool all = false;                  // --all: every card the drive list shows
  uint32_t jobs = 0;                 // --jobs N: cards checked at once; 0: all of them
  bool json = false;
  bool yes = false;
  bool destructive = false;   // --destructive: keep nothing of what the card holds
  uint32_t flushSectors = 0;  // --flush SIZE in sectors; 0: the default
  std::optional<std::string> restore;  // --restore JOURNAL: put back what an interrupted check kept
  std::vector<std::string> cards;
};

struct SpeedArguments {
  std::string target;
  std::vector<std::string> classes;  // --class: the classes the label names, by their names ("U3")
  bool json = false;
  bool yes = false;
  std::vector<std::string> cards;
};

struct InspectArguments {
  std::string target;
  bool json = false;
  std::vector<std::string> cards;
};

struct ListArguments {
  bool json = false;
  std::vector<std::string> cards;  // --card PATH: image files or block devices to list as drives
};

enum class Command { Help, Version, Layout, Format, Inspect, List, Check, Speed, Watch };

struct Arguments {
  Command command = Command::Help;
  LayoutArguments layout;
  FormatArguments format;
  InspectArguments inspect;
  ListArguments list;
  CheckArguments check;
  SpeedArguments speed;
  WatchArguments watch;
};

// Parses argv[1..]. Returns kExitOk, or kExitUsage with `error` set to a sentence for the user.
int ParseArguments(const std::vector<std::string_view>& args, Arguments& parsed, std::string& error);

// A whole decimal number that fits 32 bits; no sign, blanks or other characters.
std::optional<uint32_t> ParseSectorCount(std::string_view text);

// A size in bytes with an optional binary unit (K, M, G, T, alone or with "iB"), as sectors; whole
// stamps, rounded up. Nothing when it is not such a size or does not fit 32-bit sector numbers.
std::optional<uint32_t> ParseFlushSize(std::string_view text);

// The classes of a --class value, "U3,V30,A2" (names in any case, commas between), added to `classes`
// by their own names; false with `error` set for a word that names no class.
bool ReadClassNames(std::string_view text, std::vector<std::string>& classes, std::string& error);

std::string_view FormatTypeName(FormatType type);

// The text --help prints.
std::string UsageText();

// The line --version prints.
std::string VersionText();

}  // namespace cardwright::cli
