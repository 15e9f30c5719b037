// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/format_command.h"

#include "cardwright/device/card_capacity.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/format/capacity_report.h"
#include "cardwright/format/written_state.h"
#include "cardwright/platform/device_broker.h"
#include "cardwright/platform/drives.h"
#include "cardwright/resources/string_table.h"

namespace cardwright {
namespace {

// A card the capacity check did not find genuine: the verdict, or why there is none, and what the
// check left on the card.
FormatMessage CapacityCheckMessage(const ResourceModule& texts, const FormatOutcome& outcome) {
  // Appended rather than "\n" + text: GCC 12 takes that insert for an overlapping copy (-Wrestrict).
  std::string written = "\n";
  written += WrittenStateText(texts, outcome.written, false);
  if (outcome.capacityCheckStatus != 0) return {CapacityCheckFailureText(outcome.capacityCheckStatus) + written};
  return {CapacityVerdictText(outcome.capacityCheck.verdict) + "\nNothing was formatted." + written};
}

// The text of a refusal of the system's disk service, 0 for none.
int RefusalTextId(platform::Refusal refusal) {
  switch (refusal) {
    case platform::Refusal::Dismissed:
      return text::kAuthorizationDismissed;
    case platform::Refusal::NotAuthorized:
    case platform::Refusal::QuestionNeeded:
      return text::kAuthorizationRefused;
    case platform::Refusal::ServiceGone:
      return text::kDiskServiceGone;
    case platform::Refusal::None:
      break;
  }
  return 0;
}

// A step the disk service turned down ends the command with why, whichever step it was (a refused open
// looks like a missing card or one in use to the steps after it), and what the card holds.
FormatMessage UnlessRefused(FormatParts& parts, platform::Refusal refusal, FormatMessage message,
                            const WriteRecord& written = {}, bool stopped = false) {
  const int id = RefusalTextId(refusal);
  if (id == 0) return message;
  const ResourceModule& texts = parts.dialog.Texts();
  std::string refused = texts.LoadString(id);
  refused += '\n';
  refused += WrittenStateText(texts, written, stopped);
  return {refused, StyleOf(id)};
}

}  // namespace

std::vector<int> ConfirmationIds(FormatType type) {
  if (type == FormatType::Quick) return {text::kConfirmQuickFormat, text::kConfirmFormat};
  return {text::kConfirmFormat};
}

FormatCommandResult OnFormat(FormatParts& parts, FormatPrompts& prompts, const std::string& driveText,
                             const std::u16string& label, const FormatOptions& options) {
  RunFlags& flags = parts.dialog.Flags();
  flags.AbortRequested = 0;
  const std::string rootPath = RootPathOf(driveText);
  platform::DeviceBroker& broker = parts.device.platform.broker;
  (void)broker.TakeRefusal();  // the listing's, not this run's
  // A card the library reports write-protected is not formatted at all.
  if (PrepareSizeQuery(parts.device, rootPath) == kSizeQueryWriteProtected) {
    prompts.ShowMessage(parts.dialog.Texts().LoadString(text::kWriteProtected), StyleOf(text::kWriteProtected));
    return {FormatCommandEnd::PreCheckFailed, format_result::kWriteProtected, false, false, {}};
  }

  prompts.SetBusy(true);
  const int check = DriveCheck(parts.device, parts.engine, parts.clock, rootPath, label, options.sizeAdjustment,
                               !options.fitToUsable);
  prompts.SetBusy(false);
  // The check asks the user nothing. Where reading the card needs the user's password, the run checks
  // the card the same way once it holds it, so the one question of a run comes after the last answer.
  const platform::Refusal unasked = broker.TakeRefusal();
  if (check != format_result::kFormatOk && unasked != platform::Refusal::QuestionNeeded) {
    const FormatMessage message = UnlessRefused(parts, unasked, PreCheckMessage(parts.dialog.Texts(), check));
    prompts.ShowMessage(message.text, message.style);
    return {FormatCommandEnd::PreCheckFailed, check, false, false, {}};
  }

  for (const int question : ConfirmationIds(options.formatType)) {
    if (!prompts.Confirm(parts.dialog.Texts().LoadString(question))) {
      return {FormatCommandEnd::Declined, check, false, false, {}};
    }
  }
  if (parts.device.platform.drives.VolumeInformation(rootPath, nullptr) == platform::kErrorNotReady) {
    const FormatMessage message =
        UnlessRefused(parts, broker.TakeRefusal(),
                      {parts.dialog.Texts().LoadString(text::kCardRemoved), StyleOf(text::kCardRemoved)});
    prompts.ShowMessage(message.text, message.style);
    return {FormatCommandEnd::NotReady, check, false, false, {}};
  }
  // Sets the library up for the run again after the check; the run's own card checks tell a card
  // that became write-protected meanwhile.
  static_cast<void>(PrepareSizeQuery(parts.device, rootPath));

  // From here to the run's end the system may ask the user for the card. polkit keeps an answer for a
  // few minutes, and once the run holds the card every step works on that one descriptor, so a run of
  // any length asks once.
  const platform::QuestionsAllowed asking(broker);
  prompts.SetBusy(true);
  FormatOutcome outcome;
  parts.engine.labelProblemFlags = 0;
  std::u16string written = label;
  const int result = FormatDrive(parts, rootPath, written, options.sizeAdjustment, options.formatType, outcome,
                                 options.capacityCheckSectors, options.fitToUsable);
  prompts.SetBusy(false);

  const ResourceModule& texts = parts.dialog.Texts();
  FormatMessage run = result == format_result::kCapacityCheckStop
                          ? CapacityCheckMessage(texts, outcome)
                          : RunMessage(texts, result, flags, parts.engine.labelProblemFlags, outcome);
  if (outcome.fittedSectors != 0) {
    run.text = FittedFormatText(outcome.capacityCheck.verdict, outcome.fittedSectors) + "\n" + run.text;
  }
  const FormatMessage message =
      run.formatted ? run : UnlessRefused(parts, broker.TakeRefusal(), run, outcome.written, flags.AbortRequested != 0);
  prompts.ShowMessage(message.text, message.style);
  return {FormatCommandEnd::Ran, result, message.formatted, message.complete, outcome};
}

}  // namespace cardwright
