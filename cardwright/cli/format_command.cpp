// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/format_command.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "cardwright/cli/card_target.h"
#include "cardwright/cli/drive_facts.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/layout_command.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/sector_device.h"
#include "cardwright/format/capacity_plan.h"
#include "cardwright/format/format_command.h"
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

// A message of the program on the error stream: every line with the program's name in front.
void PrintError(std::FILE* err, const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) std::fprintf(err, "cardwright-cli: %s\n", text.substr(start, end - start).c_str());
    start = end + 1;
  }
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

// The outcome as one object; the report's fields are null unless the card was formatted.
std::string JsonOutcome(const FormatCommandResult& end, const std::string& message, const std::string& device,
                        const std::optional<std::string>& stopped) {
  const FormatOutcome& outcome = end.outcome;
  const auto reported = [&end](auto value) { return end.formatted ? nlohmann::ordered_json(value) : nullptr; };
  const nlohmann::ordered_json object = {
      {"result", end.result},
      {"formatted", end.formatted},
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
  };
  return object.dump(2);
}

ProgressStyle StyleFor(const FormatArguments& args, std::FILE* out) {
  if (args.quiet || args.json) return ProgressStyle::Silent;
  return ::isatty(::fileno(out)) != 0 ? ProgressStyle::Terminal : ProgressStyle::Log;
}

}  // namespace

int RunFormat(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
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
  const std::string named = "Card in " + target.Drive() + " " + DescribeDrive(ReadDriveFacts(devices, device));

  RunState run;
  const ProgramResources texts;  // the command line speaks English
  EngineState engine;
  const SystemClock clock;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, out, StyleFor(args, out), ctrlC);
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

  std::optional<std::string> stopped;
  if (ctrlC.Count() > 0 && !end.formatted) stopped = progress.StoppedState();
  if (stopped) {
    std::fprintf(err, "cardwright-cli: %s\n", stopped->c_str());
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
  } else if (!args.quiet && !args.json && !prompts.Message().empty()) {
    std::fprintf(out, "%s\n", prompts.Message().c_str());
  }
  if (args.json) std::fprintf(out, "%s\n", JsonOutcome(end, prompts.Message(), device, stopped).c_str());
  if (stopped) return kExitInterrupted;
  return end.formatted ? kExitOk : kExitRefused;
}

}  // namespace cardwright::cli
