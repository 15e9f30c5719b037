// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/batch_card.h"
#include "cardwright/cli/batch_feed.h"
#include "cardwright/cli/check_command.h"

namespace cardwright::cli {
namespace {

// The lines a feed got, without their line breaks.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The search starts again just behind each break. Text after the last break is left out, so a
  // record written without its line end shows up as a missing line.
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(BatchFeed, EveryRecordComesBackAsWrittenWhateverItsText) {
  char* data = nullptr;
  std::size_t size = 0;
  // The stream writes to memory that it allocates and enlarges itself; data and size are only
  // filled in by a flush or a close.
  std::FILE* feed = open_memstream(&data, &size);
  // A message of several lines with a backslash before an n: each record stays one line, and the
  // text comes back to the letter.
  const std::string message = "Could not format the Memory Card.\nC:\\new\\ folder\\\\n\ttab";
  FeedProgress(feed, 0, 42, "OverWrite ERASE  42%");
  // -1 is the percentage of a line that has none, and it has to survive the trip as a negative
  // number.
  FeedProgress(feed, 2, -1, "Format");
  FeedSerial(feed, 0x1A2B3C4D);
  FeedMessage(feed, message);
  // Closing comes before the buffer is read, since data and size are not valid until then. The
  // buffer then belongs to the test, which frees it after copying.
  std::fclose(feed);
  const std::vector<std::string> lines = LinesOf(std::string(data, size));
  std::free(data);
  // The message holds a line break of its own, so a fifth line here would mean that it was not
  // escaped. The lines are indexed below, hence the assertion.
  ASSERT_EQ(lines.size(), 4u);

  const auto progress = ReadFeedRecord(lines[0]);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->kind, FeedKind::Progress);
  EXPECT_EQ(progress->row, 0);
  EXPECT_EQ(progress->percent, 42);
  EXPECT_EQ(progress->text, "OverWrite ERASE  42%");
  const auto noPercent = ReadFeedRecord(lines[1]);
  ASSERT_TRUE(noPercent);
  EXPECT_EQ(noPercent->row, 2);
  EXPECT_EQ(noPercent->percent, -1);
  const auto serial = ReadFeedRecord(lines[2]);
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->kind, FeedKind::Serial);
  // The serial number is written as two groups of four hex digits, the high half first: 0x1A2B3C4D
  // becomes 1A2B-3C4D.
  EXPECT_EQ(serial->text, "1A2B-3C4D");
  const auto said = ReadFeedRecord(lines[3]);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->kind, FeedKind::Message);
  EXPECT_EQ(said->text, message);

  // Refused are an empty line, records with too few fields, a row that is not a number and a kind
  // that is not known.
  for (const std::string bad : {"", "progress", "progress\t1", "progress\tx\t1\ttext", "serial", "other\ttext"}) {
    EXPECT_FALSE(ReadFeedRecord(bad)) << bad;
  }
}

TEST(BatchCard, TheWorstStatusOfTheCardsWins) {
  struct Case {
    int a;
    int b;
    int worst;
  };
  // These follow the shell's convention of 128 plus the signal number: SIGINT is 2 and SIGTERM is
  // 15.
  constexpr int kStoppedByCtrlC = 130;
  constexpr int kStoppedBySigterm = 143;
  // The rows climb the order step by step, from success over a fault and a refusal to a usage
  // error and a stop by signal.
  const Case cases[] = {
      {kExitOk, kExitOk, kExitOk},
      {kExitOk, kExitFormattedWithFault, kExitFormattedWithFault},
      {kExitFormattedWithFault, kExitRefused, kExitRefused},
      {kExitRefused, kExitUsage, kExitUsage},
      {kExitUsage, kStoppedByCtrlC, kStoppedByCtrlC},
      {kStoppedBySigterm, kExitRefused, kStoppedBySigterm},
      {kExitRefused, kExitOk, kExitRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorseStatus(c.a, c.b), c.worst) << c.a << " " << c.b;
    // The swapped call must agree, so the result does not depend on which card finishes first.
    EXPECT_EQ(WorseStatus(c.b, c.a), c.worst) << c.b << " " << c.a;
  }

  // A check whose card was not given back what it held outweighs every verdict.
  const Case checks[] = {
      {kExitGenuine, kExitFake, kExitFake},
      {kExitFake, kExitNoVerdict, kExitNoVerdict},
      {kExitNoVerdict, kExitNotRestored, kExitNotRestored},
      {kExitNotRestored, kStoppedByCtrlC, kStoppedByCtrlC},
  };
  for (const Case& c : checks) {
    EXPECT_EQ(WorseCheckStatus(c.a, c.b), c.worst) << c.a << " " << c.b;
    EXPECT_EQ(WorseCheckStatus(c.b, c.a), c.worst) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace cardwright::cli
