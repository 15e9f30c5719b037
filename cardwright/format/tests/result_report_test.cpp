// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/result_report.h"

#include <gtest/gtest.h>

#include "cardwright/resources/program_resources.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cardwright/format/format_result.h"
#include "cardwright/format/written_state.h"
#include "cardwright/resources/string_table.h"

namespace cardwright {
namespace {

const ProgramResources kEnglish;

struct SpaceCase {
  uint32_t sectors;
  bool longForm;
  const char* line;
};

TEST(ResultReport, TotalSpaceLineCutsDecimalsAndPicksTheRowBySize) {
  const SpaceCase cases[] = {
      {15'523'840, false, " - Total space = 7.40 GB "},
      {62'325'760, false, " - Total space = 29.7 GB "},
      {62'325'760, true, " - Total space = 29.7 GB "},
      {250'000'000, true, " - Total space = 119 GB "},
      {250'000'000, false, " - Total space = 119.2 GB "},
      {4'000'000'000u, true, " - Total space = 1.86 TB "},
      {4'000'000'000u, false, " - Total space = 1907.3 GB "},
      {2'147'483'648u, true, " - Total space = 1.00 TB "},
      {2'147'483'647u, true, " - Total space = 1023 GB "},
      {209'715'199, true, " - Total space = 99.9 GB "},
      {20'971'519, true, " - Total space = 9.99 GB "},
      {2'097'151, false, " - Total space = 1023 MB "},
      {204'799, false, " - Total space = 99.9 MB "},
      {20'479, false, " - Total space = 9.99 MB "},
      {2'047, false, " - Total space = 1023 KB "},
      {0, false, " - Total space = 0 KB "},
  };
  for (const SpaceCase& c : cases) EXPECT_EQ(TotalSpaceText(c.sectors, c.longForm), c.line) << c.sectors;
}

TEST(ResultReport, ByteCountIsGroupedByThousands) {
  const std::pair<uint64_t, std::string_view> cases[] = {
      {0, "(0 Bytes)    \n"},
      {512, "(512 Bytes)    \n"},
      {1'024, "(1,024 Bytes)    \n"},
      {1'000'512, "(1,000,512 Bytes)    \n"},
      {999'999'999, "(999,999,999 Bytes)    \n"},
      {1'000'000'000, "(1,000,000,000 Bytes)    \n"},
      {7'948'206'080, "(7,948,206,080 Bytes)    \n"},
      // A card of a terabyte or more: the first group is separated too.
      {1'535'865'782'272, "(1,535,865,782,272 Bytes)    \n"},
      {2'199'023'255'040, "(2,199,023,255,040 Bytes)    \n"},
      {UINT64_MAX, "(18,446,744,073,709,551,615 Bytes)    \n"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteCountText(bytes), text);
}

FormatOutcome QuickOutcome(uint32_t sectors, uint32_t clusterBytes, uint32_t type) {
  FormatOutcome outcome;
  outcome.totalSectors = sectors;
  outcome.clusterBytes = clusterBytes;
  outcome.fileSystemType = type;
  return outcome;
}

TEST(ResultReport, WholeReportOfAQuickFormat) {
  EXPECT_EQ(ResultReport(kEnglish, 0, 0, QuickOutcome(15'523'840, 32'768, 4)),
            "Drive Format complete !\n\n Volume Information \n - File system : FAT32\n"
            " - Total space = 7.40 GB (7,948,206,080 Bytes)    \n - Cluster size = 32768 Bytes");
  EXPECT_EQ(ResultReport(kEnglish, 3, 0, QuickOutcome(1'953'125, 16'384, 2)),
            "Memory Card Format complete !\nPlease remove the Memory Card.\n\n Volume Information \n"
            " - File system : FAT\n - Total space = 953 MB (1,000,000,000 Bytes)    \n - Cluster size = 16384 Bytes");
}

TEST(ResultReport, LongAndShortTablesFollowTheFirstLine) {
  const FormatOutcome outcome = QuickOutcome(250'000'000, 131'072, 8);
  const std::string removeCard = ResultReport(kEnglish, 3, 0, outcome);
  EXPECT_EQ(removeCard.rfind(LoadString(218), 0), 0u);
  EXPECT_NE(removeCard.find(" - File system : exFAT\n - Total space = 119 GB (128,000,000,000 Bytes)"),
            std::string::npos);
  const std::string complete = ResultReport(kEnglish, 0, 0, outcome);
  EXPECT_EQ(complete.rfind(LoadString(208), 0), 0u);
  EXPECT_NE(complete.find(" - Total space = 119.2 GB (128,000,000,000 Bytes)"), std::string::npos);
}

TEST(ResultReport, LabelNoteFollowsTheFirstLineDirectly) {
  const std::string report = ResultReport(kEnglish, 0, 4, QuickOutcome(8'192, 4'096, 1));
  EXPECT_EQ(report.rfind(LoadString(208) + LoadString(268) + "\n\n Volume Information \n - File system : FAT\n", 0), 0u);
}

struct NoteCase {
  int overwrite;
  int flash;
  uint32_t notes;
  int expected;
};

TEST(ResultReport, EraseNoteFollowsTheOverwriteAndFlashResults) {
  const NoteCase cases[] = {
      {-1, -1, 0, 0},  // quick format
      {0, 0, 0, 250},
      {0, 0, kNoteOverwriteSkipped | kNoteFlashEraseSkipped, 256},
      {0, 0, kNoteFlashEraseSkipped, 257},
      {0, -1, 0, 251},  // overwrite only
      {0, 0x1234, kNoteOverwriteSkipped | kNoteFlashEraseUnsupported, 258},
      {0, 1, kNoteFlashEraseUnsupported, 254},
      {7, -1, kNoteOverwriteFailed, 0},
      {-1, 0, 0, 265},  // flash erase only
      {-1, 0, kNoteFlashEraseSkipped | kNoteFlashEraseUnsupported, 262},
      {-1, 1, kNoteFlashEraseUnsupported, 267},
  };
  for (const NoteCase& c : cases) {
    FormatOutcome outcome;
    outcome.overwriteResult = c.overwrite;
    outcome.flashEraseResult = c.flash;
    outcome.notes = c.notes;
    EXPECT_EQ(EraseNoteId(outcome), c.expected) << c.overwrite << " " << c.flash << " " << c.notes;
  }
  FormatOutcome flashOnly = QuickOutcome(62'325'760, 32'768, 4);
  flashOnly.flashEraseResult = 0;
  EXPECT_NE(ResultReport(kEnglish, 0, 0, flashOnly).find(LoadString(208) + LoadString(265) + "\n\n Volume"), std::string::npos);
}

TEST(ResultReport, MessagePerResult) {
  const std::pair<int, int> cases[] = {{2, 213}, {3, 211},     {4, 222},     {5, 268}, {4100, 214},
                                       {39317, 259}, {39321, 209}, {-1, 211},    {1, 211}, {4660, 211},
                                       {39322, 273}, {39323, 215}, {39324, 274}};
  for (const auto& [result, id] : cases) EXPECT_EQ(ResultMessageId(result), id) << result;
  EXPECT_EQ(InterruptionMessageId(4), 270);
  EXPECT_EQ(InterruptionMessageId(5), 271);
}

struct RunCase {
  int result;
  int abort;
  int powerEvent;
  uint32_t notes;
  std::string firstLine;  // the message's text up to its first line break
  MessageStyle style;
  bool formatted;
};

TEST(ResultReport, OneMessageAfterARunInTheOrderOfItsChecks) {
  const RunCase cases[] = {
      // A power event after the last step of a complete run changed nothing on the card.
      {0, 1, 4, 0, "Drive Format complete !", MessageStyle::Information, true},
      {1, 1, 4, 0, "Suspended/Hibernation is detected. Format is not completed.", MessageStyle::Information, false},
      {-1, 1, 5, kNoteFlashEraseFailed, "Standby is detected. Format is not completed.", MessageStyle::Information, false},
      {0, 0, 0, kNoteFlashEraseFailed, "Could not format the Memory Card.", MessageStyle::Error, false},
      {3, 0, 0, kNoteOverwriteFailed, "Could not format the Memory Card.", MessageStyle::Error, false},
      {4, 0, 0, 0, "The Memory Card is write-protected. Please release the write protect switch ",
       MessageStyle::Information, false},
      {39321, 0, 0, 0, "The Memory Card is write-protected. ", MessageStyle::Error, false},
      {4660, 0, 0, 0, "Could not format the Memory Card.", MessageStyle::Error, false},
      {3, 0, 0, kNoteOverwriteSkipped, "Memory Card Format complete !", MessageStyle::Information, true},
      {0, 0, 0, kNoteFlashEraseUnsupported, "Drive Format complete !", MessageStyle::Information, true},
      // Formatted, but a last step failed: said so, with the reason, and never "complete".
      {4690, 0, 0, 0, "The Memory Card was formatted, but its volume label could not be written: the Memory Card "
                      "failed to read or write.", MessageStyle::Error, true},
      {4691, 0, 0, 0, "The Memory Card was formatted, but its FAT32 free-space information could not be reset: "
                      "the Memory Card failed to read or write.", MessageStyle::Error, true},
      {4692, 0, 0, 0, "The Memory Card was formatted, but the system could not read its new partition table. ",
       MessageStyle::Error, true},
  };
  for (const RunCase& c : cases) {
    RunFlags flags;
    flags.AbortRequested = c.abort;
    flags.PowerEvent = c.powerEvent;
    FormatOutcome outcome = QuickOutcome(62'325'760, 32'768, 4);
    outcome.notes = c.notes;
    const FormatMessage message = RunMessage(kEnglish, c.result, flags, 0, outcome);
    EXPECT_EQ(message.text.substr(0, message.text.find('\n')), c.firstLine) << c.result;
    EXPECT_EQ(message.style, c.style) << c.result;
    EXPECT_EQ(message.formatted, c.formatted) << c.result;
    EXPECT_EQ(message.complete, c.formatted && c.result != 4690 && c.result != 4691 && c.result != 4692) << c.result;
    EXPECT_EQ(message.text.find("complete !") != std::string::npos, message.complete) << c.result;
  }
  // A card still mounted: the mount points follow, one a line, with control characters escaped.
  FormatOutcome mounted;
  mounted.mountsLeft = {"/media/user/CARD", "/media/user/A\nB\x1b[2J \x7f"};
  EXPECT_EQ(RunMessage(kEnglish, format_result::kCardMounted, RunFlags{}, 0, mounted).text,
            LoadString(273) + "\n/media/user/CARD\n/media/user/A\\012B\\033[2J \\177\n" + LoadString(278));
  // A pre-check that says 3 is an error, not a report.
  EXPECT_EQ(PreCheckMessage(kEnglish, 3).text, LoadString(211));
  EXPECT_EQ(PreCheckMessage(kEnglish, 4).style, MessageStyle::Information);
  EXPECT_EQ(PreCheckMessage(kEnglish, 5).text, LoadString(268));
}

// What the card holds after a stop comes from the record of writes: nothing; the step that changed the
// card furthest, with the highest sector; or the step after the file system that was stopped. A run
// that failed after that step (its final flush) does not vouch for the file system.
TEST(WrittenState, TellsWhatTheRunWroteAndNothingElse) {
  struct Write {
    WritePhase phase;
    uint64_t first;
    uint64_t count;
  };
  struct Case {
    std::vector<Write> writes;
    std::string text;
    bool stopped = true;
  };
  const Case cases[] = {
      {{}, LoadString(278)},
      {{{WritePhase::CapacityCheck, 131'072, 8}, {WritePhase::CapacityCheck, 0, 8}},
       "The capacity check wrote test data on the Memory Card up to sector 131,079; its old data is partly lost. \n"
       "Please format it again."},
      // The overwrite reached far; the final pass that began after the stop wrote only sector 0.
      {{{WritePhase::Overwrite, 1, 7'000'000}, {WritePhase::FileSystem, 0, 1}},
       "OverWrite ERASE overwrote the Memory Card up to sector 7,000,000; it holds no usable file system. \n"
       "Please format it again."},
      {{{WritePhase::FlashErase, 0, 8192}}, "Flash ERASE erased the Memory Card up to sector 8,191; it holds no "
                                            "usable file system. \nPlease format it again."},
      {{{WritePhase::FileSystem, 0, 16'448}}, "The file system was written on the Memory Card only up to sector "
                                              "16,447 and cannot be used. \nPlease format it again."},
      {{{WritePhase::FileSystem, 0, 16'448}, {WritePhase::Label, 8192, 1}},
       LoadString(275) + LoadString(287)},
      {{{WritePhase::FileSystem, 0, 16'448}, {WritePhase::Label, 8192, 1}},
       "The file system was written on the Memory Card only up to sector 16,447 and cannot be used. \n"
       "Please format it again.",
       false},
  };
  for (const Case& c : cases) {
    WriteRecord record;
    record.Begin();
    for (const Write& write : c.writes) {
      record.SetPhase(write.phase);
      record.Note(write.first, write.count);
    }
    EXPECT_EQ(WrittenStateText(kEnglish, record, c.stopped), c.text);
  }
}

}  // namespace
}  // namespace cardwright
