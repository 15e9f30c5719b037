// SPDX-License-Identifier: GPL-3.0-or-later
// Whole format runs through the real host libraries, over card images in a drive map of their own.
#include "cardwright/format/format_drive.h"

#include <gtest/gtest.h>

#include <sys/file.h>

#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "cardwright/format/capacity_check.h"
#include "cardwright/format/flash_erase.h"
#include "cardwright/format/format_outcome.h"
#include "cardwright/format/result_report.h"
#include "cardwright/format/tests/image_drive.h"
#include "cardwright/format/written_state.h"
#include "cardwright/platform/fake/fake_system_version.h"
#include "cardwright/platform/fake/fake_volume_control.h"
#include "cardwright/resources/string_table.h"
#include "sdhost/sd_host_api.h"

namespace cardwright {
namespace {

constexpr uint32_t kCardSectors = 16'384;  // two erase units, 64 overwrite chunks
constexpr uint32_t kDataSector = 12'000;   // well inside the data area

using Sector = std::array<uint8_t, kSectorBytes>;

Sector Filled(uint8_t byte) {
  Sector sector;
  sector.fill(byte);
  return sector;
}

struct RunEnd {
  int result = 0;
  FormatOutcome outcome;
  std::u16string label = u"CARD";
};

// Everything one run needs around the drive.
struct Runner {
  explicit Runner(ImageDrive& card, RecordingSink::Pump pump = {}) : drive(card), sink(state, std::move(pump)) {}

  RunEnd Format(FormatType type, uint32_t checkFlushSectors = 0) {
    RunEnd run;
    engine.labelProblemFlags = 0;
    FormatParts parts{drive.Device(), engine, sink, clock};
    run.result = FormatDrive(parts, drive.Root(), run.label, 0, type, run.outcome, checkFlushSectors);
    return run;
  }

  std::string Message(const RunEnd& run) {
    return RunMessage(RecordingSink::EnglishTexts(), run.result, state.flags, engine.labelProblemFlags, run.outcome).text;
  }

  ImageDrive& drive;
  RunState state;
  RecordingSink sink;
  EngineState engine;
  FixedClock clock{1'765'000'000, LocalDateTime{2026, 12, 15, 9, 30, 42}};
};

// The run left nothing open: its window, the library's context, the volume's descriptors.
void ExpectEverythingClosed(ImageDrive& drive, const RecordingSink& sink) {
  EXPECT_EQ(sink.creates, sink.closes);
  EXPECT_FALSE(sink.open);
  EXPECT_FALSE(drive.Device().context.IsOpen());
  EXPECT_FALSE(drive.Device().slot.HoldsHandle());
  EXPECT_EQ(drive.OpenDescriptors(), 0);
}

struct TypeCase {
  FormatType type;
  bool vistaClass;
  int overwriteResult;
  int flashEraseResult;
  uint8_t dataByte;  // what the data area holds afterwards; 0xA5 is what it held before
  const char* overwriteLine;
  const char* flashLine;
};

TEST(FormatDrive, EachTypeOnAnImage) {
  const TypeCase cases[] = {
      {FormatType::Quick, false, -1, -1, 0xA5, "OverWrite ERASE OFF", "Flash ERASE OFF"},
      {FormatType::FullOverwrite, false, 0, -1, 0xFF, "OverWrite ERASE 100% [16384 / 16384]", "Flash ERASE OFF"},
      {FormatType::FullOverwriteErase, false, 0, 0, 0x00, "OverWrite ERASE 100% [16384 / 16384]",
       "Flash ERASE 100% [   16384 /    16384]"},
      {FormatType::FullErase, false, -1, 0, 0x00, "OverWrite ERASE OFF", "Flash ERASE 100% [   16384 /    16384]"},
      // On the later systems the volume is not locked, sector 0 is zeroed for the overwrite, and the
      // flash erase closes the run's card context and opens it again.
      {FormatType::FullOverwrite, true, 0, -1, 0xFF, "OverWrite ERASE 100% [16384 / 16384]", "Flash ERASE OFF"},
      {FormatType::FullErase, true, -1, 0, 0x00, "OverWrite ERASE OFF", "Flash ERASE 100% [   16384 /    16384]"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.vistaClass);
    platform::FakeSystemVersion windows7(6, 1);  // a system this build never runs on
    ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR, "", c.vistaClass ? &windows7 : nullptr);
    ASSERT_TRUE(drive.Ready());
    drive.SetSector(kDataSector, 0xA5);
    Runner runner(drive);
    const RunEnd run = runner.Format(c.type);

    EXPECT_EQ(run.result, format_result::kFormatDoneRemoveCard);  // a blank card gets its first table
    EXPECT_EQ(run.outcome.overwriteResult, c.overwriteResult);
    EXPECT_EQ(run.outcome.flashEraseResult, c.flashEraseResult);
    EXPECT_EQ(run.outcome.notes, 0u);
    EXPECT_EQ(run.label, u"CARD");
    EXPECT_EQ(drive.Sector(kDataSector), Filled(c.dataByte));
    EXPECT_EQ(drive.Sector(0)[510], 0x55);
    const RecordingSink& sink = runner.sink;
    EXPECT_EQ(sink.creates, 1);
    EXPECT_EQ(sink.created.cancelButton, "Cancel");
    EXPECT_EQ(sink.created.notice, "Do not remove the drive during formatting.");
    const std::vector<std::string> overwrite = sink.TextsOf(ProgressLine::Overwrite);
    EXPECT_EQ(overwrite.empty() ? sink.created.overwrite : overwrite.back(), c.overwriteLine);
    const std::vector<std::string> flash = sink.TextsOf(ProgressLine::FlashErase);
    EXPECT_EQ(flash.empty() ? sink.created.flashErase : flash.back(), c.flashLine);
    EXPECT_EQ(sink.TextsOf(ProgressLine::Format).back(), "Format 100%");
    EXPECT_EQ(runner.state.flags.FormatProgressEnabled, 0);
    ExpectEverythingClosed(drive, sink);

    // The same format again finds the table it wrote: sector 0 was put back before the last pass.
    const Sector table = drive.Sector(0);
    EXPECT_EQ(runner.Format(c.type).result, format_result::kFormatOk);
    EXPECT_EQ(drive.Sector(0), table);
    ExpectEverythingClosed(drive, runner.sink);
  }
}

// The capacity check inside the run: a genuine card is formatted after it with its partition table
// put back, so a second run finds the table unchanged; a check that fails or is stopped formats nothing.
TEST(FormatDrive, CapacityCheckBeforeTheErase) {
  {
    ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR);
    ASSERT_TRUE(drive.Ready());
    Runner runner(drive);
    const RunEnd first = runner.Format(FormatType::FullOverwrite, kGridSpacingSectors);
    EXPECT_EQ(first.result, format_result::kFormatDoneRemoveCard);
    EXPECT_EQ(first.outcome.capacityCheckStatus, 0);
    EXPECT_EQ(first.outcome.capacityCheck.verdict.kind, CapacityVerdictKind::Genuine);
    EXPECT_EQ(first.outcome.capacityCheck.figures.regionSectors, 2u * kCardSectors);
    EXPECT_EQ(drive.Sector(kDataSector), Filled(0xFF));
    const Sector table = drive.Sector(0);
    EXPECT_EQ(runner.Format(FormatType::Quick, kGridSpacingSectors).result, format_result::kFormatOk);
    EXPECT_EQ(drive.Sector(0), table);
    ExpectEverythingClosed(drive, runner.sink);
  }
  const struct {
    const char* name;
    const char* plan;
    std::function<void(RecordingSink&)> pump;
    int result;
    int checkStatus;
  } stops[] = {
      {"a write refused as write-protected", "write-refused=9000:0x607", {}, format_result::kCapacityCheckStop,
       SDHOST_WRITE_PROTECTED},
      {"Cancel", "", [](RecordingSink& sink) { if (sink.pumps == 5) sink.Flags().CancelRequested = 1; },
       format_result::kCapacityCheckStop, capacity_check::kCancelled},
      {"a suspend", "", [](RecordingSink& sink) { if (sink.pumps == 5) RecordPowerBroadcast(sink.Flags(), kPowerSuspend); },
       format_result::kFormatAborted, capacity_check::kCancelled},
  };
  for (const auto& c : stops) {
    SCOPED_TRACE(c.name);
    ImageDrive drive(kCardSectors, CARDWRIGHT_FAULTPLAN_LIBDIR, c.plan);
    ASSERT_TRUE(drive.Ready());
    drive.SetSector(kDataSector, 0xA5);
    Runner runner(drive, c.pump);
    const RunEnd run = runner.Format(FormatType::FullOverwrite, kGridSpacingSectors);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.outcome.capacityCheckStatus, c.checkStatus);
    EXPECT_EQ(run.outcome.overwriteResult, -1);
    // The format line showed the check's phases, and nothing of a format.
    for (const std::string& text : runner.sink.TextsOf(ProgressLine::Format)) {
      EXPECT_TRUE(text.starts_with("Checking capacity: ")) << text;
    }
    ExpectEverythingClosed(drive, runner.sink);
  }
}

// Through the real host library, which keeps writes in flight and reports a failed one by a later
// call: a write that fails once is made again and the card is genuine; one that fails every time is
// charged to its own range, and the check ends unreadable, never fake. With or without keeping the
// card's data, which then reads back as before.
TEST(CapacityCheckDrive, WriteFailuresToldLateLandOnTheWriteThatFailed) {
  constexpr uint32_t kSectors = 300'000;
  const struct {
    const char* plan;
    uint32_t failing;  // the sector whose writes fail
    CapacityVerdictKind kind;
  } cases[] = {
      {"write-flaky=1000:1", 1000, CapacityVerdictKind::Genuine},
      {"write-flaky=299000:1", 299000, CapacityVerdictKind::Genuine},
      {"write-refused=1000:0x610", 1000, CapacityVerdictKind::Unreadable},
      {"write-refused=299000:0x610", 299000, CapacityVerdictKind::Unreadable},
  };
  for (const auto& c : cases) {
    for (const bool keeping : {false, true}) {
      SCOPED_TRACE(std::string(c.plan) + (keeping ? " keeping" : ""));
      ImageDrive drive(kSectors, CARDWRIGHT_FAULTPLAN_LIBDIR, c.plan);
      ASSERT_TRUE(drive.Ready());
      for (uint32_t sector = 0; sector < kSectors; sector += 997) drive.SetSector(sector, static_cast<uint8_t>(sector));
      MemorySavedRanges kept;
      CapacityCheckOptions options;
      options.keep = keeping ? &kept : nullptr;
      RunFlags flags;
      CapacityCheckResult result;
      ASSERT_EQ(CapacityCheckDrive(drive.Device(), drive.Root(), options, flags, {}, result), 0);
      EXPECT_EQ(result.verdict.kind, c.kind);
      EXPECT_GT(result.figures.retriedWrites, 0u);
      if (c.kind == CapacityVerdictKind::Unreadable) {
        ASSERT_EQ(result.verdict.failedWrites.size(), 1u);
        EXPECT_TRUE(result.verdict.failedWrites[0].Holds(c.failing));
      }
      if (keeping) {
        EXPECT_TRUE(result.restore.verified);
        for (uint32_t sector = 0; sector < kSectors; sector += 997) {
          EXPECT_EQ(drive.Sector(sector), Filled(static_cast<uint8_t>(sector))) << sector;
        }
      }
      EXPECT_FALSE(drive.Device().context.IsOpen());
      EXPECT_EQ(drive.OpenDescriptors(), 0);
    }
  }
}

struct FaultCase {
  const char* plan;
  FormatType type;
  int result;
  uint32_t notes;
  int overwriteResult;
  int flashEraseResult;
  int messageId;  // the message's text id, or the erase note in a completion report
};

TEST(FormatDrive, FaultsTheLibraryReports) {
  const FaultCase cases[] = {
      // The card refuses the partition table's write as write-protected.
      {"write-refused=0:0x607", FormatType::Quick, format_result::kWriteRefused, 0, -1, -1, 222},
      // An overwrite write fails: no flash erase, but the final format runs.
      {"write-refused=12000:0x610", FormatType::FullOverwriteErase, format_result::kOverwriteNotClean,
       kNoteOverwriteFailed, SDHOST_IO_ERROR, -1, 255},
      // The first erase unit is refused: the card cannot erase; the format goes on.
      {"erase-refused=0:0x610", FormatType::FullErase, format_result::kFormatDoneRemoveCard,
       kNoteFlashEraseUnsupported, -1, SDHOST_IO_ERROR, 267},
      {"erase-refused=0:0x610", FormatType::FullOverwriteErase, format_result::kFormatDoneRemoveCard,
       kNoteFlashEraseUnsupported, 0, SDHOST_IO_ERROR, 254},
      // A later unit is refused: the erase failed part-way.
      {"erase-refused=1:0x610", FormatType::FullErase, format_result::kFormatDoneRemoveCard, kNoteFlashEraseFailed, -1,
       SDHOST_IO_ERROR, 255},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.plan);
    ImageDrive drive(kCardSectors, CARDWRIGHT_FAULTPLAN_LIBDIR, c.plan);
    ASSERT_TRUE(drive.Ready());
    Runner runner(drive);
    const RunEnd run = runner.Format(c.type);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.outcome.notes, c.notes);
    EXPECT_EQ(run.outcome.overwriteResult, c.overwriteResult);
    EXPECT_EQ(run.outcome.flashEraseResult, c.flashEraseResult);
    EXPECT_NE(runner.Message(run).find(LoadString(c.messageId)), std::string::npos) << runner.Message(run);
    if (c.flashEraseResult > 0) {
      EXPECT_EQ(runner.sink.TextsOf(ProgressLine::FlashErase).back(), "Flash ERASE(not supported) OFF");
    }
    ExpectEverythingClosed(drive, runner.sink);
  }
}

// A close after writes fails when the writes did not reach the card. The run stops at the close
// before the overwrite (the hand-over on XpClass, the zeroed sector 0 on the later systems), so it
// erases nothing on a card that loses what it is given.
TEST(FormatDrive, AFailedCloseBeforeTheOverwriteStopsTheRun) {
  for (const bool vistaClass : {false, true}) {
    SCOPED_TRACE(vistaClass);
    platform::FakeSystemVersion windows7(6, 1);
    ImageDrive drive(kCardSectors, CARDWRIGHT_FAULTPLAN_LIBDIR, "flush-fails=1", vistaClass ? &windows7 : nullptr);
    ASSERT_TRUE(drive.Ready());
    drive.SetSector(kDataSector, 0xA5);
    Runner runner(drive);
    const RunEnd run = runner.Format(FormatType::FullOverwrite);
    EXPECT_EQ(run.result, format_result::kFormatFailed);
    EXPECT_EQ(run.outcome.overwriteResult, -1);
    EXPECT_EQ(drive.Sector(kDataSector), Filled(0xA5));
    ExpectEverythingClosed(drive, runner.sink);
  }
}

// The speed test's writes are only done once the context closes: a close that fails is the test's
// result, not its figures.
TEST(SpeedTestDrive, TheCloseAfterTheTestCounts) {
  for (const auto& [plan, status] : {std::pair<const char*, int>{"", 0}, {"flush-fails=1", SDHOST_IO_ERROR}}) {
    SCOPED_TRACE(plan);
    ImageDrive drive(32'768, CARDWRIGHT_FAULTPLAN_LIBDIR, plan);  // a few allocation units of 4 MiB
    ASSERT_TRUE(drive.Ready());
    SpeedRequest request;
    uint64_t now = 0;
    request.clock = [&now] { return now += 1'000'000; };
    RunFlags flags;
    SpeedTestResult result;
    EXPECT_EQ(SpeedTestDrive(drive.Device(), drive.Root(), request, flags, {}, result), status);
    EXPECT_FALSE(drive.Device().context.IsOpen());
    EXPECT_EQ(drive.OpenDescriptors(), 0);
  }
}

// Under the Alternate library the run's own context erases; a library without the erase call
// cannot, which the report tells.
TEST(FormatDrive, FlashEraseUnderTheAlternateLibrary) {
  const std::string shipping = CARDWRIGHT_SHIPPING_LIBDIR;
  const std::string noErase = CARDWRIGHT_NO_ERASE_LIBDIR;
  for (const bool withErase : {true, false}) {
    SCOPED_TRACE(withErase);
    const std::string folder = std::filesystem::temp_directory_path() / "cardwright-alternate";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(shipping + "/libvantor.so", folder + "/libvantor.so");
    std::filesystem::create_symlink((withErase ? shipping : noErase) + "/liblumecore.so", folder + "/liblumecore.so");
    {
      ImageDrive drive(kCardSectors, folder);
      ASSERT_TRUE(drive.Ready());
      ASSERT_EQ(drive.Device().selector.SwitchVariant(), 1);
      drive.SetSector(kDataSector, 0xA5);
      Runner runner(drive);
      const RunEnd run = runner.Format(FormatType::FullErase);
      EXPECT_EQ(run.result, format_result::kFormatDoneRemoveCard);
      EXPECT_EQ(run.outcome.flashEraseResult, withErase ? 0 : kFlashEraseNoEraseEntry);
      EXPECT_EQ(run.outcome.notes, withErase ? 0u : kNoteFlashEraseUnsupported);
      EXPECT_EQ(drive.Sector(kDataSector), Filled(withErase ? 0x00 : 0xA5));
      EXPECT_EQ(runner.sink.TextsOf(ProgressLine::FlashErase).back(),
                withErase ? "Flash ERASE 100% [   16384 /    16384]" : "Flash ERASE(not supported) OFF");
      EXPECT_EQ(drive.Device().selector.Variant(), LibraryVariant::Alternate);
      ExpectEverythingClosed(drive, runner.sink);
    }
    std::filesystem::remove_all(folder);
  }
}

struct GoneCase {
  uint32_t sectors;
  FormatType type;
  ProgressLine pulledAt;  // the card is pulled when this line shows for the first time
  uint32_t notes;
  int messageId;
};

TEST(FormatDrive, CardPulledInEachPhase) {
  const GoneCase cases[] = {
      {kCardSectors, FormatType::FullOverwrite, ProgressLine::Overwrite, kNoteOverwriteFailed, 255},
      {kCardSectors, FormatType::FullErase, ProgressLine::FlashErase, kNoteFlashEraseFailed, 255},
      // A FAT32 card, whose file system takes enough chunks for the format line to move.
      {8'388'608, FormatType::Quick, ProgressLine::Format, 0, 211},
  };
  for (const GoneCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    ImageDrive drive(c.sectors, CARDWRIGHT_SHIPPING_LIBDIR);
    ASSERT_TRUE(drive.Ready());
    // Pulling the card takes its drive away: the map's link goes.
    Runner runner(drive, [&](RecordingSink& sink) {
      if (!sink.lines.empty() && sink.lines.back().first == c.pulledAt) ::unlink(drive.Link().c_str());
    });
    const RunEnd run = runner.Format(c.type);
    EXPECT_EQ(run.result, format_result::kFormatFailed);
    EXPECT_EQ(run.outcome.notes, c.notes);
    // A run that ended in its format pass says how far the file system got.
    const std::string written =
        c.messageId == 211 ? "\n" + WrittenStateText(RecordingSink::EnglishTexts(), run.outcome.written, false) : "";
    EXPECT_EQ(runner.Message(run), LoadString(c.messageId) + written);
    EXPECT_EQ(written.find("The file system was written") != std::string::npos, c.messageId == 211) << written;
    ExpectEverythingClosed(drive, runner.sink);
  }
}

TEST(FormatDrive, CancelDuringTheOverwriteAlsoSkipsTheFlashErase) {
  ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR);
  ASSERT_TRUE(drive.Ready());
  drive.SetSector(kDataSector, 0xA5);
  Runner runner(drive, [](RecordingSink& sink) {
    if (sink.lines.back().first == ProgressLine::Overwrite) sink.Flags().CancelRequested = 1;
  });
  const RunEnd run = runner.Format(FormatType::FullOverwriteErase);
  EXPECT_EQ(run.result, format_result::kFormatDoneRemoveCard);
  EXPECT_EQ(run.outcome.notes, kNoteOverwriteSkipped | kNoteFlashEraseSkipped);
  EXPECT_EQ(run.outcome.overwriteResult, 0);
  EXPECT_EQ(run.outcome.flashEraseResult, 0);
  EXPECT_EQ(runner.sink.TextsOf(ProgressLine::Overwrite),
            (std::vector<std::string>{"OverWrite ERASE   1% [256 / 16384]", "OverWrite ERASE CANCEL"}));
  EXPECT_EQ(runner.sink.TextsOf(ProgressLine::FlashErase).back(), "Flash ERASE CANCEL");
  EXPECT_EQ(drive.Sector(kDataSector), Filled(0xA5));  // neither erase reached it
  EXPECT_NE(runner.Message(run).find(LoadString(256)), std::string::npos);
  ExpectEverythingClosed(drive, runner.sink);
}

// The system's volume control, with a power event arriving during the n-th call of one request:
// the real one does the work; only the event is staged.
class PowerEventOnCall final : public platform::VolumeControl {
 public:
  enum class Op { Open, Lock, Dismount, Close };
  PowerEventOnCall(platform::VolumeControl& real, RunFlags& flags, Op op, int call, int powerEvent)
      : real_(real), flags_(flags), op_(op), left_(call), event_(powerEvent) {}
  int Open(int driveNumber) override { return Seen(Op::Open, real_.Open(driveNumber)); }
  bool Lock(int handle) override { return Seen(Op::Lock, real_.Lock(handle)); }
  bool Dismount(int handle, std::vector<std::string>& stillMounted) override {
    return Seen(Op::Dismount, real_.Dismount(handle, stillMounted));
  }
  bool Unlock(int handle) override { return real_.Unlock(handle); }
  void Close(int handle) override {
    real_.Close(handle);
    Seen(Op::Close, 0);
  }

 private:
  template <typename T>
  T Seen(Op op, T answer) {
    if (op == op_ && --left_ == 0) {
      flags_.AbortRequested = 1;
      flags_.PowerEvent = event_;
    }
    return answer;
  }
  platform::VolumeControl& real_;
  RunFlags& flags_;
  Op op_;
  int left_;
  int event_;
};

struct PowerCase {
  FormatType type;
  PowerEventOnCall::Op op;  // no op: the event arrives while a progress line shows
  int call;
  ProgressLine line;
  int result;
  bool written;  // whether the card was written before the run stopped
};

TEST(FormatDrive, PowerEventAtEachTestPoint) {
  using Op = PowerEventOnCall::Op;
  const PowerCase cases[] = {
      {FormatType::FullErase, Op::Open, 1, ProgressLine::Format, 1, false},      // in the lock probe
      {FormatType::Quick, Op::Open, 1, ProgressLine::Format, 1, false},          // the volume opened
      {FormatType::Quick, Op::Lock, 1, ProgressLine::Format, 1, false},          // the volume locked
      {FormatType::Quick, Op::Dismount, 1, ProgressLine::Format, 1, false},      // before the old volume is read
      {FormatType::FullOverwrite, Op::Close, 1, ProgressLine::Format, 1, true},  // the hand-over to the overwrite
      {FormatType::FullOverwriteErase, Op::Open, 99, ProgressLine::Overwrite, 1, true},  // before the flash erase
      {FormatType::Quick, Op::Open, 99, ProgressLine::Format, -1, true},                // inside the last pass
  };
  int event = 4;
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(&c - cases));
    event = event == 4 ? 5 : 4;
    ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR);
    ASSERT_TRUE(drive.Ready());
    drive.SetSector(kDataSector, 0xA5);
    RunState state;
    PowerEventOnCall volumes(drive.Platform().Roles().volumes, state.flags, c.op, c.call, event);
    const platform::Platform& r = drive.Platform().Roles();
    platform::Platform roles{r.version, r.rights, r.service, r.mutex, r.language, r.libraries, r.drives, volumes,
                             r.broker};
    DeviceState device(roles, false);
    ASSERT_EQ(device.selector.LoadPrimaryVariant(), 2);
    RecordingSink sink(state, [&](RecordingSink& s) {
      if (c.call == 99 && s.lines.back().first == c.line) {
        s.Flags().AbortRequested = 1;
        s.Flags().PowerEvent = event;
      }
    });
    EngineState engine;
    const FixedClock clock(0, LocalDateTime{});
    FormatParts parts{device, engine, sink, clock};
    FormatOutcome outcome;
    std::u16string label;
    EXPECT_EQ(FormatDrive(parts, drive.Root(), label, 0, c.type, outcome), c.result);
    EXPECT_EQ(drive.Sector(0)[510] == 0x55, c.written);
    EXPECT_EQ(outcome.written.Wrote(), c.written);
    // The interruption's message, then what the card holds, as the run's record of writes tells it.
    const std::string message = RunMessage(RecordingSink::EnglishTexts(), c.result, state.flags, 0, outcome).text;
    EXPECT_EQ(message.rfind(LoadString(event == 4 ? 270 : 271) + "\n", 0), 0u) << message;
    EXPECT_EQ(message.find(LoadString(text::kNothingWritten)) != std::string::npos, !c.written) << message;
    EXPECT_EQ(sink.creates, sink.closes);
    EXPECT_FALSE(device.context.IsOpen());
    EXPECT_FALSE(device.slot.HoldsHandle());
    EXPECT_EQ(drive.OpenDescriptors(), 0);
  }
}

// Another program's flock on the image: every format type stops before its first write and says
// the card is in use.
TEST(FormatDrive, AnotherProgramsLockStopsTheRunBeforeItsFirstWrite) {
  for (const FormatType type :
       {FormatType::Quick, FormatType::FullOverwrite, FormatType::FullOverwriteErase, FormatType::FullErase}) {
    SCOPED_TRACE(static_cast<int>(type));
    ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR);
    ASSERT_TRUE(drive.Ready());
    drive.SetSector(kDataSector, 0xA5);
    const int other = ::open(drive.Image().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    Runner runner(drive);
    const RunEnd run = runner.Format(type);
    ::close(other);
    EXPECT_EQ(run.result, format_result::kCardInUse);
    EXPECT_EQ(runner.Message(run), LoadString(text::kCardInUse) + "\n" + LoadString(text::kNothingWritten));
    EXPECT_EQ(drive.Sector(0), Sector{});
    EXPECT_EQ(drive.Sector(kDataSector), Filled(0xA5));
    ExpectEverythingClosed(drive, runner.sink);
  }
}

// The drive's device layer with a scripted volume control in place of the system's, for the mounts
// an image cannot have.
struct ScriptedVolumes {
  explicit ScriptedVolumes(ImageDrive& drive)
      : roles{drive.Platform().Roles().version, drive.Platform().Roles().rights, drive.Platform().Roles().service,
              drive.Platform().Roles().mutex,   drive.Platform().Roles().language, drive.Platform().Roles().libraries,
              drive.Platform().Roles().drives,  volumes,                           drive.Platform().Roles().broker},
        device(roles, false) {
    loaded = device.selector.LoadPrimaryVariant() == 2;
  }

  platform::FakeVolumeControl volumes;
  platform::Platform roles;
  DeviceState device;
  bool loaded = false;
};

struct HoldCase {
  const char* what;
  FormatType type;
  std::deque<bool> locks;
  std::deque<bool> dismounts;
  int result;
  const char* message;  // the message's first lines, or null for the completion report
  bool wrote;           // whether the run wrote before it stopped, as the message's last line says
  uint8_t dataByte;     // what the data area holds afterwards; 0xA5 is what it held before
};

TEST(FormatDrive, WritesOnlyWhileItHasTheCardToItself) {
  using Op = platform::FakeVolumeControl::Op;
  const std::string mounted = LoadString(text::kCardStillMounted) + "\n/media/user/CARD\n/media/user/CARD 2";
  const std::string inUse = LoadString(text::kCardInUse);
  const HoldCase cases[] = {
      {"an idle mount: unmounted, then locked", FormatType::Quick, {false}, {}, format_result::kFormatDoneRemoveCard,
       nullptr, true, 0xA5},
      {"a busy mount stays", FormatType::Quick, {false, false}, {false, false}, format_result::kCardMounted,
       mounted.c_str(), false, 0xA5},
      {"unmounted, but another program keeps the lock", FormatType::Quick, {false, false}, {},
       format_result::kCardInUse, inUse.c_str(), false, 0xA5},
      // The new volume written before the overwrite is mounted while the card is let go, and stays.
      {"mounted again at the hand-over", FormatType::FullOverwrite, {true, false, false}, {true, false, false},
       format_result::kCardMounted, mounted.c_str(), true, 0xA5},
      {"another program takes the card back after the flash erase", FormatType::FullErase,
       {true, true, true, false, false, false}, {}, format_result::kCardInUse, inUse.c_str(), true, 0x00},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR);
    ASSERT_TRUE(drive.Ready());
    drive.SetSector(kDataSector, 0xA5);
    ScriptedVolumes scripted(drive);
    ASSERT_TRUE(scripted.loaded);
    scripted.volumes.Script(Op::Lock, c.locks);
    scripted.volumes.Script(Op::Dismount, c.dismounts);
    scripted.volumes.ScriptMountsLeft({"/media/user/CARD", "/media/user/CARD 2"});
    RunState state;
    RecordingSink sink(state);
    EngineState engine;
    const FixedClock clock(0, LocalDateTime{});
    FormatParts parts{scripted.device, engine, sink, clock};
    FormatOutcome outcome;
    std::u16string label;
    const int result = FormatDrive(parts, drive.Root(), label, 0, c.type, outcome);
    EXPECT_EQ(result, c.result);
    const FormatMessage message = RunMessage(RecordingSink::EnglishTexts(), result, state.flags, 0, outcome);
    if (c.message == nullptr) {
      EXPECT_TRUE(message.complete) << message.text;
    } else {
      EXPECT_EQ(message.text.rfind(std::string(c.message) + "\n", 0), 0u) << message.text;
      EXPECT_EQ(message.text.ends_with("\n" + LoadString(text::kNothingWritten)), !c.wrote) << message.text;
      EXPECT_EQ(message.style, MessageStyle::Error);
    }
    EXPECT_EQ(outcome.written.Wrote(), c.wrote);
    EXPECT_EQ(drive.Sector(kDataSector), Filled(c.dataByte));
    EXPECT_FALSE(scripted.device.slot.HoldsHandle());
    EXPECT_FALSE(drive.Platform().Roles().broker.Holds(1 + drive.Root()[0] - 'A'));
    EXPECT_EQ(sink.creates, sink.closes);
  }
}

TEST(DriveCheck, ChecksLabelAndLayoutWithoutWriting) {
  ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR);
  ASSERT_TRUE(drive.Ready());
  EngineState engine;
  const FixedClock clock(0, LocalDateTime{});
  EXPECT_EQ(DriveCheck(drive.Device(), engine, clock, drive.Root(), u"GOOD", 0), 0);
  EXPECT_EQ(DriveCheck(drive.Device(), engine, clock, drive.Root(), u"A+B", 0), format_result::kLabelInvalid);
  EXPECT_EQ(DriveCheck(drive.Device(), engine, clock, "Q:\\", u"", 0), format_result::kFormatFailed);
  EXPECT_EQ(drive.Sector(0), Sector{});
  EXPECT_FALSE(drive.Device().context.IsOpen());
  EXPECT_EQ(drive.OpenDescriptors(), 0);
}

// Before the user has answered, the check opens the volume and closes it again: the card stays
// mounted and unlocked, whatever it holds.
TEST(DriveCheck, ThePreCheckNeitherLocksNorUnmounts) {
  using Op = platform::FakeVolumeControl::Op;
  ImageDrive drive(kCardSectors, CARDWRIGHT_SHIPPING_LIBDIR);
  ASSERT_TRUE(drive.Ready());
  ScriptedVolumes scripted(drive);
  ASSERT_TRUE(scripted.loaded);
  EngineState engine;
  const FixedClock clock(0, LocalDateTime{});
  EXPECT_EQ(DriveCheck(scripted.device, engine, clock, drive.Root(), u"", 0), 0);
  EXPECT_EQ(DriveCheck(scripted.device, engine, clock, drive.Root(), u"A+B", 0), format_result::kLabelInvalid);
  const std::vector<platform::FakeVolumeControl::Call> openedAndClosed{
      {Op::Open, 1 + drive.Root()[0] - 'A'}, {Op::Close, 100}, {Op::Open, 1 + drive.Root()[0] - 'A'}, {Op::Close, 101}};
  EXPECT_EQ(scripted.volumes.Calls(), openedAndClosed);
}

}  // namespace
}  // namespace cardwright
