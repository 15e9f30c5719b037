// SPDX-License-Identifier: GPL-3.0-or-later
// The Format command from the drive check to its one message, over a card image and the real host
// libraries.
#include "cardwright/format/format_command.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/tests/image_drive.h"
#include "cardwright/format/written_state.h"
#include "cardwright/platform/direct_device_broker.h"
#include "cardwright/resources/string_table.h"

namespace cardwright {
namespace {

// The window's side of the command: the main dialog is not part of these builds, so this one answers
// from a script and records what the user would see.
class ScriptedPrompts final : public FormatPrompts {
 public:
  explicit ScriptedPrompts(std::deque<bool> answers) : answers_(std::move(answers)) {}
  bool Confirm(const std::string& text) override {
    questions.push_back(text);
    if (answers_.empty()) return false;
    const bool answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  void ShowMessage(const std::string& text, MessageStyle style) override { messages.emplace_back(text, style); }
  void SetBusy(bool busy) override { busyChanges.push_back(busy); }

  std::vector<std::string> questions;
  std::vector<std::pair<std::string, MessageStyle>> messages;
  std::vector<bool> busyChanges;

 private:
  std::deque<bool> answers_;
};

constexpr std::ptrdiff_t kFat32LabelOffset = 71;  // the volume label in a FAT32 boot sector

struct CommandCase {
  FormatType type;
  std::u16string label;
  std::deque<bool> answers;
  std::vector<int> questions;
  FormatCommandEnd end;
  int messageId;  // the message's text id, or its first line for a report; 0 for none
};

TEST(OnFormat, ChecksAsksFormatsAndShowsOneMessage) {
  const CommandCase cases[] = {
      {FormatType::Quick, u"A+B", {}, {}, FormatCommandEnd::PreCheckFailed, 268},
      {FormatType::Quick, u"CARD", {true, false}, {269, 207}, FormatCommandEnd::Declined, 0},
      {FormatType::Quick, u"CARD", {false}, {269}, FormatCommandEnd::Declined, 0},
      {FormatType::FullOverwrite, u"CARD", {false}, {207}, FormatCommandEnd::Declined, 0},
      {FormatType::FullErase, u"CARD", {true}, {207}, FormatCommandEnd::Ran, 218},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    ImageDrive drive(16'384, CARDWRIGHT_SHIPPING_LIBDIR);
    ASSERT_TRUE(drive.Ready());
    RunState state;
    state.flags.AbortRequested = 1;  // from an earlier run: the command clears it
    RecordingSink sink(state);
    EngineState engine;
    const FixedClock clock(0, LocalDateTime{});
    FormatParts parts{drive.Device(), engine, sink, clock};
    ScriptedPrompts prompts(c.answers);
    FormatOptions options;
    options.formatType = c.type;
    const FormatCommandResult end = OnFormat(parts, prompts, drive.Root().substr(0, 2), c.label, options);

    EXPECT_EQ(end.end, c.end);
    std::vector<std::string> asked;
    for (const int id : c.questions) asked.push_back(LoadString(id));
    EXPECT_EQ(prompts.questions, asked);
    if (c.messageId == 0) {
      EXPECT_TRUE(prompts.messages.empty());
    } else {
      ASSERT_EQ(prompts.messages.size(), 1u);
      EXPECT_EQ(prompts.messages[0].first.rfind(LoadString(c.messageId), 0), 0u) << prompts.messages[0].first;
    }
    EXPECT_EQ(end.formatted, c.end == FormatCommandEnd::Ran);
    EXPECT_EQ(end.complete, c.end == FormatCommandEnd::Ran);
    // Nothing is written before the user said yes to every question.
    EXPECT_EQ(drive.Sector(0)[510] == 0x55, c.end == FormatCommandEnd::Ran);
    EXPECT_EQ(prompts.busyChanges.size() % 2, 0u);
    EXPECT_EQ(drive.OpenDescriptors(), 0);
  }
}

// The first format gives the card its table (report 218), the second keeps it (208); both end with
// the label step, which puts the label into the boot sector beside the root directory's.
TEST(OnFormat, AFat32FormatGetsItsLabelStepWithANewTableOrTheOldOne) {
  ImageDrive drive(8'388'608, CARDWRIGHT_SHIPPING_LIBDIR);
  ASSERT_TRUE(drive.Ready());
  RunState state;
  RecordingSink sink(state);
  EngineState engine;
  const FixedClock clock(0, LocalDateTime{});
  FormatParts parts{drive.Device(), engine, sink, clock};
  FormatOptions options;
  for (const int firstLine : {218, 208}) {
    ScriptedPrompts prompts({true, true});
    const FormatCommandResult end = OnFormat(parts, prompts, drive.Root().substr(0, 2), u"photos", options);
    EXPECT_EQ(end.end, FormatCommandEnd::Ran);
    EXPECT_TRUE(end.formatted);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].first.rfind(LoadString(firstLine), 0), 0u);
    EXPECT_NE(prompts.messages[0].first.find(" - File system : FAT32\n"), std::string::npos);
    EXPECT_EQ(prompts.messages[0].second, MessageStyle::Information);
    for (const uint32_t boot : {8192u, 8192u + 6}) {  // the boot sector and its backup
      const auto bootSector = drive.Sector(boot);
      EXPECT_EQ(std::string(bootSector.begin() + kFat32LabelOffset, bootSector.begin() + kFat32LabelOffset + 11),
                "PHOTOS     ");
    }
  }
  // The housekeeping the label step resets: both FSInfo sectors say "unknown".
  const auto fsInfo = drive.Sector(8192 + 1);
  EXPECT_EQ(fsInfo[488] & fsInfo[489] & fsInfo[490] & fsInfo[491], 0xFF);
  EXPECT_EQ(drive.OpenDescriptors(), 0);
}

// A capacity check that stops the run shows why, in place of the report, and nothing is formatted.
TEST(OnFormat, ACapacityCheckThatStopsTheRunSaysWhy) {
  ImageDrive drive(16'384, CARDWRIGHT_FAULTPLAN_LIBDIR, "write-refused=9000:0x607");
  ASSERT_TRUE(drive.Ready());
  RunState state;
  RecordingSink sink(state);
  EngineState engine;
  const FixedClock clock(0, LocalDateTime{});
  FormatParts parts{drive.Device(), engine, sink, clock};
  ScriptedPrompts prompts({true});
  FormatOptions options;
  options.formatType = FormatType::FullOverwrite;
  options.capacityCheckSectors = kGridSpacingSectors;
  const FormatCommandResult end = OnFormat(parts, prompts, drive.Root().substr(0, 2), u"CARD", options);
  EXPECT_EQ(end.end, FormatCommandEnd::Ran);
  EXPECT_EQ(end.result, format_result::kCapacityCheckStop);
  EXPECT_FALSE(end.formatted);
  ASSERT_EQ(prompts.messages.size(), 1u);
  // The card refused a write at sector 9000 only, after the check had written stamps elsewhere: the
  // message says what the check left.
  EXPECT_EQ(end.outcome.written.FurthestPhase(), WritePhase::CapacityCheck);
  EXPECT_EQ(prompts.messages[0].first, "The card is write-protected; the capacity check needs to write.\n" +
                                           WrittenStateText(RecordingSink::EnglishTexts(), end.outcome.written, false));
  EXPECT_NE(prompts.messages[0].first.find("The capacity check wrote test data"), std::string::npos);
  EXPECT_EQ(prompts.messages[0].second, MessageStyle::Error);
  EXPECT_EQ(drive.OpenDescriptors(), 0);
}

// Root's own opens, turned down as the system's disk service turns a user down: every open of the
// card, or the unmount a run starts with, which leaves the card's volume mounted.
class RefusingBroker final : public platform::DeviceBroker {
 public:
  RefusingBroker(platform::Refusal refusal, bool opens) : refusal_(refusal), opens_(opens) {}

  int OpenDrive(int driveNumber, int flags, platform::UniqueFd& fd) override {
    if (!opens_) return direct_.OpenDrive(driveNumber, flags, fd);
    noted_ = refusal_;
    return platform::IsAuthorizationRefusal(refusal_) ? platform::kBrokerNotAuthorized : platform::kBrokerUnreachable;
  }
  std::vector<std::string> Unmount(int driveNumber) override {
    if (opens_) return direct_.Unmount(driveNumber);
    noted_ = refusal_;
    return {"/media/user/CARD"};
  }
  std::vector<std::string> BusyMounts(int driveNumber) override { return direct_.BusyMounts(driveNumber); }
  bool Reread(int driveNumber) override { return direct_.Reread(driveNumber); }
  platform::Refusal TakeRefusal() override { return std::exchange(noted_, platform::Refusal::None); }
  void AllowQuestions(bool) override {}

 private:
  platform::DirectDeviceBroker direct_;
  platform::Refusal refusal_;
  bool opens_;
  platform::Refusal noted_ = platform::Refusal::None;
};

// Whichever step the service turned down, the drive check's open or the run's unmount, the one message
// says why, in place of what the step's failure looks like to the steps after it, and what the card
// holds.
TEST(OnFormat, AStepTheDiskServiceTurnsDownIsToldForWhatItWas) {
  const struct {
    platform::Refusal refusal;
    bool opens;
    FormatCommandEnd end;
    int messageId;
  } cases[] = {
      {platform::Refusal::Dismissed, true, FormatCommandEnd::PreCheckFailed, text::kAuthorizationDismissed},
      {platform::Refusal::NotAuthorized, true, FormatCommandEnd::PreCheckFailed, text::kAuthorizationRefused},
      {platform::Refusal::ServiceGone, true, FormatCommandEnd::PreCheckFailed, text::kDiskServiceGone},
      {platform::Refusal::Dismissed, false, FormatCommandEnd::Ran, text::kAuthorizationDismissed},
      {platform::Refusal::NotAuthorized, false, FormatCommandEnd::Ran, text::kAuthorizationRefused},
      {platform::Refusal::ServiceGone, false, FormatCommandEnd::Ran, text::kDiskServiceGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    RefusingBroker backend(c.refusal, c.opens);
    ImageDrive drive(16'384, CARDWRIGHT_SHIPPING_LIBDIR, "", nullptr, &backend);
    ASSERT_TRUE(drive.Ready());
    RunState state;
    RecordingSink sink(state);
    EngineState engine;
    const FixedClock clock(0, LocalDateTime{});
    FormatParts parts{drive.Device(), engine, sink, clock};
    ScriptedPrompts prompts({true});
    FormatOptions options;
    options.formatType = FormatType::FullOverwrite;
    const FormatCommandResult end = OnFormat(parts, prompts, drive.Root().substr(0, 2), u"CARD", options);

    EXPECT_EQ(end.end, c.end);
    EXPECT_FALSE(end.formatted);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].first, LoadString(c.messageId) + "\n" + LoadString(text::kNothingWritten));
    EXPECT_EQ(prompts.messages[0].second, MessageStyle::Error);
    EXPECT_NE(drive.Sector(0)[510], 0x55);
    EXPECT_EQ(drive.OpenDescriptors(), 0);
  }
}

// A user's disk service where the rules ask for a password: an open is refused for want of the
// question until questions are allowed, and then granted, as when the user gives the password.
class AskingBroker final : public platform::DeviceBroker {
 public:
  int OpenDrive(int driveNumber, int flags, platform::UniqueFd& fd) override {
    if (!asking_) {
      noted_ = platform::Refusal::QuestionNeeded;
      return platform::kBrokerNotAuthorized;
    }
    ++asked;
    return direct_.OpenDrive(driveNumber, flags, fd);
  }
  std::vector<std::string> Unmount(int driveNumber) override { return direct_.Unmount(driveNumber); }
  std::vector<std::string> BusyMounts(int driveNumber) override { return direct_.BusyMounts(driveNumber); }
  bool Reread(int driveNumber) override { return direct_.Reread(driveNumber); }
  platform::Refusal TakeRefusal() override { return std::exchange(noted_, platform::Refusal::None); }
  void AllowQuestions(bool allowed) override { asking_ = allowed; }

  int asked = 0;  // opens made while the user could be asked

 private:
  platform::DirectDeviceBroker direct_;
  bool asking_ = false;
  platform::Refusal noted_ = platform::Refusal::None;
};

// The check before the confirmations asks for no password; where it would need one, the run checks
// the card itself once the user said yes, so the one password comes after the last answer, and a
// user who says no is never asked for one.
TEST(OnFormat, APasswordIsAskedOnlyAfterTheLastAnswer) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    AskingBroker backend;
    ImageDrive drive(16'384, CARDWRIGHT_SHIPPING_LIBDIR, "", nullptr, &backend);
    ASSERT_TRUE(drive.Ready());
    RunState state;
    RecordingSink sink(state);
    EngineState engine;
    const FixedClock clock(0, LocalDateTime{});
    FormatParts parts{drive.Device(), engine, sink, clock};
    ScriptedPrompts prompts({yes});
    FormatOptions options;
    options.formatType = FormatType::FullOverwrite;
    const FormatCommandResult end = OnFormat(parts, prompts, drive.Root().substr(0, 2), u"CARD", options);

    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(end.end, yes ? FormatCommandEnd::Ran : FormatCommandEnd::Declined);
    EXPECT_EQ(end.formatted, yes);
    EXPECT_EQ(backend.asked > 0, yes);
    EXPECT_EQ(drive.Sector(0)[510] == 0x55, yes);
    EXPECT_EQ(drive.OpenDescriptors(), 0);
  }
}

}  // namespace
}  // namespace cardwright
