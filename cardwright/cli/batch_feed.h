// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace cardwright::cli {

// What the run of one card in a batch tells the command that shows the batch, a record a line: its
// progress lines, the serial of the volume it wrote and the message it ends with.
enum class FeedKind { Progress, Serial, Message };

struct FeedRecord {
  FeedKind kind = FeedKind::Progress;
  int row = 0;       // Progress: 0 overwrite, 1 flash erase, 2 file system
  int percent = -1;  // Progress: -1 when the line shows none
  std::string text;  // Progress: the line without its bar; Serial: "1A2B-3C4D"; Message: the message
};

void FeedProgress(std::FILE* feed, int row, int percent, const std::string& text);
void FeedSerial(std::FILE* feed, uint32_t serial);
void FeedMessage(std::FILE* feed, const std::string& text);

// One line of the feed, without its line break; nothing for a line that is no record.
std::optional<FeedRecord> ReadFeedRecord(const std::string& line);

// "1A2B-3C4D": a volume serial as file system tools show it.
std::string SerialText(uint32_t serial);

}  // namespace cardwright::cli
