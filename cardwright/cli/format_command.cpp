#include "cardwright/cli/format_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/file_sector_device.h"
#include "cardwright/engine/oem_parameters.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/format_outcome.h"
#include "cardwright/format/result_report.h"
#include "cardwright/platform/clock.h"
#include "cardwright/platform/text_conversion.h"
#include "cardwright/resources/string_table.h"

namespace cardwright::cli {
namespace {

int Usage(std::FILE* err, const std::string& message) {
  std::fprintf(err, "cardwright-cli: %s\n", message.c_str());
  return kExitUsage;
}

// This build reaches cards only through image files; anything else is named so the user knows why.
std::optional<std::string> TargetProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "cannot open " + path + ": " + std::strerror(errno);
  if (S_ISBLK(info.st_mode)) return path + " is a block device; this build formats card image files only";
  if (!S_ISREG(info.st_mode)) return path + " is not a card image file";
  return std::nullopt;
}

void ShowMessage(std::FILE* to, int id) { std::fprintf(to, "%s\n", LoadString(id).c_str()); }

bool Confirmed(std::FILE* in, std::FILE* out, std::FILE* err) {
  if (::isatty(::fileno(in)) == 0) {
    std::fprintf(err, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to format\n");
    return false;
  }
  for (const int question : {text::kConfirmQuickFormat, text::kConfirmFormat}) {
    if (!AskYesNo(LoadString(question), in, out)) return false;
  }
  return true;
}

}  // namespace

int RunFormat(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (args.type != FormatType::Quick) {
    return Usage(err, "format type '" + std::string(FormatTypeName(args.type)) +
                          "' is not available yet; this build runs quick formats only");
  }
  std::u16string label;
  if (args.label) {
    std::optional<std::u16string> decoded = DecodeUtf8Strict(*args.label);
    if (!decoded) return Usage(err, "the volume label is not valid UTF-8 text");
    label = std::move(*decoded);
  }
  if (const std::optional<std::string> problem = TargetProblem(args.target)) return Usage(err, *problem);

  int openStatus = 0;
  std::string openError;
  std::unique_ptr<FileSectorDevice> card = FileSectorDevice::Open(args.target, openStatus, openError);
  if (!card) return Usage(err, openError);

  RunFlags flags;
  EngineState state;
  const SystemClock clock;
  EngineRun run{*card, flags, nullptr, clock, state};

  if (const int check = CheckVolumeLayout(run, label, args.adjust, false); check != 0) {
    ShowMessage(err, ResultMessageId(check));
    return kExitRefused;
  }
  if (!args.yes && !Confirmed(in, out, err)) return kExitRefused;

  ReadExistingOemParameters(*card, state.oemParameters);
  state.labelProblemFlags = 0;
  TerminalProgress progress(flags, out, ::isatty(::fileno(out)) != 0);
  progress.SetFormatLabel(LoadString(text::kFormatProgress));
  progress.ShowLine(ProgressLine::Format, LoadString(text::kFormatProgressStart));
  run.dialog = &progress;
  flags.FormatProgressEnabled = 1;
  int result = FormatCard(run, label, args.adjust);
  flags.FormatProgressEnabled = 0;
  progress.Finish();
  const VolumeReport& volume = state.volumeReport;
  const bool formatted = result == kResultFormatted || result == kResultFormattedRemoveCard;
  if (formatted && volume.fsKind == FileSystemKind::Fat32) CheckVolumeLayout(run, label, args.adjust, true);
  // Written sectors must be on the medium before the card is reported formatted.
  if (formatted && card->Flush() != 0) result = kFormatFailed;

  if (result != kResultFormatted && result != kResultFormattedRemoveCard) {
    ShowMessage(err, ResultMessageId(result));
    return kExitRefused;
  }

  FormatOutcome outcome;
  outcome.totalSectors = volume.dataSectors;
  outcome.clusterBytes = volume.clusterBytes;
  outcome.fileSystemType = static_cast<uint32_t>(volume.fsKind);
  std::fprintf(out, "%s\n", ResultReport(result, state.labelProblemFlags, outcome).c_str());
  return kExitOk;
}

}  // namespace cardwright::cli
