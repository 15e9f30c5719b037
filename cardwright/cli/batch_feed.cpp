// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/batch_feed.h"

#include <cinttypes>
#include <cstdlib>

namespace cardwright::cli {
namespace {

// Writes and parses the records, one a line with tabs between fields, that a card's run sends to
// its batch. The writers put the kind first and the free text last, and flush after each record so
// that a reader at the other end sees it without delay. OneLine and Unescaped are a pair: a line
// break in a text never splits a record, and ReadFeedRecord restores it.
constexpr char kProgress[] = "progress";
constexpr char kSerial[] = "serial";
constexpr char kMessage[] = "message";

// A text as one line: its backslashes and line breaks escaped.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\\') {
      line += "\\\\";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line;
}

std::string Unescaped(const std::string& line) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      // The escaped character is consumed together with its backslash, so an escaped backslash
      // followed by an n comes back as those two characters, not as a line break.
      text += line[++i] == 'n' ? '\n' : line[i];
    } else {
      text += line[i];
    }
  }
  return text;
}

}  // namespace

void FeedProgress(std::FILE* feed, int row, int percent, const std::string& text) {
  std::fprintf(feed, "%s\t%d\t%d\t%s\n", kProgress, row, percent, OneLine(text).c_str());
  std::fflush(feed);
}

void FeedSerial(std::FILE* feed, uint32_t serial) {
  std::fprintf(feed, "%s\t%s\n", kSerial, SerialText(serial).c_str());
  std::fflush(feed);
}

void FeedMessage(std::FILE* feed, const std::string& text) {
  std::fprintf(feed, "%s\t%s\n", kMessage, OneLine(text).c_str());
  std::fflush(feed);
}

std::optional<FeedRecord> ReadFeedRecord(const std::string& line) {
  // Only the first tab separates the kind, so later tabs stay in the text.
  const std::size_t tab = line.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  const std::string kind = line.substr(0, tab);
  const std::string rest = line.substr(tab + 1);
  FeedRecord record;
  if (kind == kSerial || kind == kMessage) {
    record.kind = kind == kSerial ? FeedKind::Serial : FeedKind::Message;
    record.text = Unescaped(rest);
    return record;
  }
  if (kind != kProgress) return std::nullopt;
  char* end = nullptr;
  record.row = static_cast<int>(std::strtol(rest.c_str(), &end, 10));
  // strtol leaves `end` on the first character it did not take; a number followed by anything but
  // a tab rejects the line.
  if (*end != '\t') return std::nullopt;
  record.percent = static_cast<int>(std::strtol(end + 1, &end, 10));
  if (*end != '\t') return std::nullopt;
  record.text = Unescaped(end + 1);
  return record;
}

std::string SerialText(uint32_t serial) {
  char text[16];
  // Both halves are padded with zeros: 0x0000000F gives 0000-000F.
  std::snprintf(text, sizeof text, "%04" PRIX32 "-%04" PRIX32, serial >> 16, serial & 0xFFFF);
  return text;
}

}  // namespace cardwright::cli
