// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/format_command.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "cardwright/cli/batch_feed.h"
#include "cardwright/cli/card_target.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/layout_command.h"
#include "cardwright/cli/speed_command.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/sector_device.h"
#include "cardwright/engine/volume_serial.h"
#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/drive_facts.h"
#include "cardwright/format/format_command.h"
#include "cardwright/format/speed_report.h"
#include "cardwright/format/written_state.h"
#include "cardwright/platform/clock.h"
#include "cardwright/platform/text_conversion.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/resources/string_table.h"

namespace cardwright::cli {
namespace {

int Usage(std::FILE* err, const std::string& message) {
  std::fprintf(err, "cardwright-cli: %s\n", message.c_str());
  return kExitUsage;
}

// The Format command's questions on the terminal, the first one after a line that names the card.
// Its one message is kept for the command to show once the run is over, when it knows whether a
// Ctrl-C stopped the run; Ctrl-C is watched while the command is busy.
class TerminalPrompts final : public FormatPrompts {
 public:
  TerminalPrompts(std::FILE* in, std::FILE* questions, std::FILE* err, bool assumeYes, std::string target,
                  CtrlCWatch& ctrlC)
      : in_(in), questions_(questions), err_(err), assumeYes_(assumeYes), target_(std::move(target)), ctrlC_(ctrlC) {}

  bool Confirm(const std::string& text) override {
    if (ctrlC_.Count() > 0) return false;
    if (assumeYes_) return true;
    if (::isatty(::fileno(in_)) == 0) {
      std::fprintf(err_, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to format\n");
      return false;
    }
    if (!targetNamed_) {
      std::fprintf(questions_, "%s\n", target_.c_str());
      targetNamed_ = true;
    }
    return AskYesNo(text, in_, questions_);
  }

  void ShowMessage(const std::string& text, MessageStyle style) override {
    message_ = text;
    style_ = style;
  }

  void SetBusy(bool busy) override {
    if (busy) {
      ctrlC_.Start();
    } else {
      ctrlC_.Stop();
    }
  }

  const std::string& Message() const { return message_; }
  MessageStyle Style() const { return style_; }

 private:
  std::FILE* in_;
  std::FILE* questions_;
  std::FILE* err_;
  bool assumeYes_;
  std::string target_;
  CtrlCWatch& ctrlC_;
  bool targetNamed_ = false;
  std::string message_;
  MessageStyle style_ = MessageStyle::Information;
};

nlohmann::ordered_json NoteNames(uint32_t notes) {
  constexpr std::pair<uint32_t, const char*> kNotes[] = {
      {kNoteOverwriteFailed, "overwriteFailed"},           {kNoteOverwriteSkipped, "overwriteSkipped"},
      {kNoteFlashEraseFailed, "flashEraseFailed"},         {kNoteFlashEraseUnsupported, "flashEraseUnsupported"},
      {kNoteFlashEraseSkipped, "flashEraseSkipped"},
  };
  nlohmann::ordered_json names = nlohmann::ordered_json::array();
  for (const auto& [bit, name] : kNotes) {
    if ((notes & bit) != 0) names.push_back(name);
  }
  return names;
}

// The outcome as one object; the report's fields are null unless the card was formatted. "complete"
// says whether every step succeeded as well.
std::string JsonOutcome(const FormatCommandResult& end, const std::string& message, const std::string& device,
                        const std::optional<std::string>& stopped, nlohmann::ordered_json speed) {
  const FormatOutcome& outcome = end.outcome;
  const auto reported = [&end](auto value) { return end.formatted ? nlohmann::ordered_json(value) : nullptr; };
  const nlohmann::ordered_json object = {
      {"result", end.result},
      {"formatted", end.formatted},
      {"complete", end.complete},
      {"interrupted", stopped.has_value()},
      {"message", stopped ? *stopped : message},
      {"device", device},
      {"fileSystem", reported(std::string(KindName(static_cast<FileSystemKind>(outcome.fileSystemType))))},
      {"totalSectors", reported(outcome.totalSectors)},
      {"totalBytes", reported(uint64_t{outcome.totalSectors} * kSectorBytes)},
      {"clusterBytes", reported(outcome.clusterBytes)},
      {"overwriteResult", outcome.overwriteResult},
      {"flashEraseResult", outcome.flashEraseResult},
      {"notes", NoteNames(outcome.notes)},
      {"fittedSectors", outcome.fittedSectors != 0 ? nlohmann::ordered_json(outcome.fittedSectors) : nullptr},
      {"speed", std::move(speed)},
  };
  return object.dump(2);
}

// The speed test after the format: its report under the format's, or why it has none.
void ShowSpeed(const SpeedOutcome& speed, const DriveFacts& facts, const FormatArguments& args, std::FILE* out,
               std::FILE* err) {
  if (speed.status != 0) {
    std::fprintf(err, "cardwright-cli: %s\n", SpeedTestFailureText(speed.status, speed.space).c_str());
  } else if (!args.quiet && !args.json) {
    std::fputc('\n', out);
    PrintSpeedReport(speed, facts, out);
  }
}

// The system's clock, keeping the serial seed it gave, so the run can tell the serial it wrote.
class SeedKeepingClock final : public Clock {
 public:
  uint32_t CalendarSeconds() const override { return clock_.CalendarSeconds(); }
  LocalDateTime LocalNow() const override { return clock_.LocalNow(); }
  uint32_t SerialSeed() const override {
    seed_ = clock_.SerialSeed();
    return *seed_;
  }
  std::optional<uint32_t> Serial() const {
    return seed_ ? std::optional<uint32_t>(VolumeSerialOf(DrawSerialBytes(*seed_))) : std::nullopt;
  }

 private:
  SystemClock clock_;
  mutable std::optional<uint32_t> seed_;
};

ProgressStyle StyleFor(const FormatArguments& args, std::FILE* out, std::FILE* feed) {
  if (feed != nullptr) return ProgressStyle::Feed;
  if (args.quiet || args.json) return ProgressStyle::Silent;
  return ::isatty(::fileno(out)) != 0 ? ProgressStyle::Terminal : ProgressStyle::Log;
}

}  // namespace

int RunFormat(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err, std::FILE* feed) {
  std::u16string label;
  if (args.label) {
    std::optional<std::u16string> decoded = DecodeUtf8Strict(*args.label);
    if (!decoded) return Usage(err, "the volume label is not valid UTF-8 text");
    label = std::move(*decoded);
  }
  CardTarget target;
  std::string error;
  if (!target.Open(args.target, args.cards, error)) return Usage(err, error);
  if (!target.LoadLibrary()) {
    std::fprintf(err, "cardwright-cli: %s\n", LoadString(text::kLibraryMissing).c_str());
    return kExitRefused;
  }
  std::string device;
  target.Device().platform.drives.QueryDosDevice(target.Drive(), device);
  const platform::BlockDevices devices{platform::BlockDeviceRoots{}};
  const DriveFacts facts = ReadDriveFacts(devices, device);
  if (args.speed) {
    if (const std::string refusal = SpeedTargetRefusal(facts); !refusal.empty()) return Usage(err, refusal);
  }
  const std::string named = "Card in " + target.Drive() + " " + DescribeDrive(facts);

  RunState run;
  const ProgramResources texts;  // the command line speaks English
  EngineState engine;
  const SeedKeepingClock clock;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, feed != nullptr ? feed : out, StyleFor(args, out, feed), ctrlC);
  // With --json only the object goes to the standard output; the questions go with the messages.
  TerminalPrompts prompts(in, args.json ? err : out, err, args.yes, named, ctrlC);
  FormatParts parts{target.Device(), engine, progress, clock};
  FormatOptions options;
  options.formatType = args.type;
  options.sizeAdjustment = args.adjust ? 1 : 0;
  const bool check = args.check || args.fit;
  options.capacityCheckSectors = !check ? 0 : args.flushSectors != 0 ? args.flushSectors : kDefaultFlushSectors;
  options.fitToUsable = args.fit;
  const FormatCommandResult end = OnFormat(parts, prompts, target.Drive(), label, options);

  // The speed test writes only where the new volume keeps nothing, so it runs on a formatted card alone.
  std::optional<SpeedOutcome> speed;
  if (args.speed && end.formatted && ctrlC.Count() == 0) {
    std::FILE* speedProgress = args.quiet || args.json ? nullptr : err;
    speed = RunSpeedTest(target, facts, SpeedSpace::FreeSpace, args.adjust, args.classes, ctrlC, speedProgress);
  }
  // A stop is told by what the run wrote, never by the progress lines.
  std::optional<std::string> stopped;
  if (ctrlC.Count() > 0 && !end.complete) {
    stopped = std::string("stopped by ") + ctrlC.SignalName() + ": " + WrittenStateText(texts, end.outcome.written, true);
  }
  if (feed != nullptr) {
    const std::optional<uint32_t> serial = clock.Serial();
    if (end.formatted && serial) FeedSerial(feed, *serial);
  }
  if (stopped) {
    PrintError(err, *stopped);
    if (feed != nullptr) FeedMessage(feed, *stopped);
  } else if (prompts.Style() == MessageStyle::Error && !prompts.Message().empty()) {
    // The system's reason where it refuses the card, or the rules' where they refuse its size, goes
    // with the program's own message.
    std::string text = prompts.Message();
    std::string reason = SystemReason(device, true);
    if (reason.empty() && end.end == FormatCommandEnd::PreCheckFailed) {
      reason = SizeRefusal(ReadDriveFacts(devices, device).bytes / kSectorBytes, args.adjust).value_or("");
    }
    if (!reason.empty()) text += " (" + reason + ")";
    PrintError(err, text);
    if (feed != nullptr) FeedMessage(feed, text);
  } else if (!args.quiet && !args.json && !prompts.Message().empty()) {
    std::fprintf(out, "%s\n", prompts.Message().c_str());
  }
  if (speed) ShowSpeed(*speed, facts, args, out, err);
  const nlohmann::ordered_json speedJson = speed ? SpeedJson(*speed, facts) : nullptr;
  if (args.json) std::fprintf(out, "%s\n", JsonOutcome(end, prompts.Message(), device, stopped, speedJson).c_str());
  if (stopped) return ctrlC.ExitStatus();
  if (!end.formatted) return kExitRefused;
  if (!end.complete) return kExitFormattedWithFault;
  if (speed && speed->status == speed_test::kCancelled && ctrlC.Count() > 0) return ctrlC.ExitStatus();
  if (speed && (speed->status != 0 || SpeedExitStatus(*speed) == kExitClassNotMet)) return kExitRefused;
  return kExitOk;
}

}  // namespace cardwright::cli
