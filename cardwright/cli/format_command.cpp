#include "cardwright/cli/format_command.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "cardwright/cli/card_target.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/terminal_progress.h"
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

// The Format command's questions and messages on the terminal. Errors go to the error stream, the
// rest to the output; Ctrl-C is watched while the command is busy.
class TerminalPrompts final : public FormatPrompts {
 public:
  TerminalPrompts(std::FILE* in, std::FILE* out, std::FILE* err, bool assumeYes, CtrlCWatch& ctrlC)
      : in_(in), out_(out), err_(err), assumeYes_(assumeYes), ctrlC_(ctrlC) {}

  bool Confirm(const std::string& text) override {
    if (assumeYes_) return true;
    if (::isatty(::fileno(in_)) == 0) {
      std::fprintf(err_, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to format\n");
      return false;
    }
    return AskYesNo(text, in_, out_);
  }

  void ShowMessage(const std::string& text, MessageStyle style) override {
    if (ctrlC_.Count() >= 2) std::fprintf(err_, "cardwright-cli: stopped by a second Ctrl-C\n");
    std::fprintf(style == MessageStyle::Error ? err_ : out_, "%s\n", text.c_str());
  }

  void SetBusy(bool busy) override {
    if (busy) {
      ctrlC_.Start();
    } else {
      ctrlC_.Stop();
    }
  }

 private:
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  bool assumeYes_;
  CtrlCWatch& ctrlC_;
};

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
    std::fprintf(err, "%s\n", LoadString(text::kLibraryMissing).c_str());
    return kExitRefused;
  }

  RunState run;
  const ProgramResources texts;  // the command line speaks English
  EngineState engine;
  const SystemClock clock;
  CtrlCWatch ctrlC;
  TerminalProgress progress(run, texts, out, ::isatty(::fileno(out)) != 0, ctrlC);
  TerminalPrompts prompts(in, out, err, args.yes, ctrlC);
  FormatParts parts{target.Device(), engine, progress, clock};
  FormatOptions options;
  options.formatType = args.type;
  options.sizeAdjustment = args.adjust ? 1 : 0;
  options.capacityCheckSectors = args.check ? kGridSpacingSectors : 0;
  const FormatCommandResult end = OnFormat(parts, prompts, target.Drive(), label, options);
  return end.formatted ? kExitOk : kExitRefused;
}

}  // namespace cardwright::cli
