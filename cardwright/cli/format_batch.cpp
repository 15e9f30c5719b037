// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/format_batch.h"

#include <string>

#include "cardwright/cli/batch_card.h"
#include "cardwright/cli/card_batch.h"
#include "cardwright/cli/check_command.h"
#include "cardwright/cli/format_command.h"
#include "cardwright/format/format_command.h"
#include "cardwright/platform/text_conversion.h"
#include "cardwright/resources/program_resources.h"

namespace cardwright::cli {
namespace {

// Runs a format or a check over several cards by filling in a BatchCommand and handing it to
// RunBatch. The command carries the questions to ask, the function that runs one card, and
// functions that turn a card's status and JSON outcome into words. ForOneCard narrows the batch's
// arguments to a single card before RunFormat or RunCheck gets them.
std::string OutcomeMessage(const nlohmann::ordered_json& outcome) {
  const bool told = outcome.is_object() && outcome.contains("message") && outcome["message"].is_string();
  return told ? outcome["message"].get<std::string>() : std::string();
}

std::string FormatResult(int status, const nlohmann::ordered_json& /*outcome*/) {
  switch (status) {
    case kExitOk:
      return "formatted";
    case kExitFormattedWithFault:
      return "formatted, with a fault";
    default:
      return "not formatted";
  }
}

std::string CheckResult(int status, const nlohmann::ordered_json& /*outcome*/) {
  // The check's statuses have their own meanings, so they are not read through FormatResult. A
  // status not listed counts as no verdict.
  switch (status) {
    case kExitGenuine:
      return "genuine";
    case kExitFake:
      return "fake";
    case kExitNotRestored:
      return "not put back";
    default:
      return "no verdict";
  }
}

// "1310720 of 3862528 sectors usable": what the verdict found, where the run gave one.
std::string CheckMessage(const nlohmann::ordered_json& verdict) {
  // Both counts are needed for the sentence; a run that ended without them gives an empty message.
  if (!verdict.is_object() || !verdict.contains("usableSectors") || !verdict.contains("cardSectors")) return {};
  return verdict["usableSectors"].dump() + " of " + verdict["cardSectors"].dump() + " sectors usable";
}

// The arguments of a batch as those of the run on one of its cards, which asks nothing and tells in JSON.
template <typename Arguments>
Arguments ForOneCard(const Arguments& args, const std::string& drive) {
  // Starts from a full copy, so options such as the check's destructive mode carry over. The card
  // lists are cleared to keep the run from becoming a batch again. `yes` is set because the batch
  // asks its own questions, and `json` because the message functions read the outcome as JSON;
  // what the user chose for both goes to RunBatch in BatchOptions.
  Arguments one = args;
  one.target = drive;
  one.targets = {drive};
  one.all = false;
  one.cards.clear();
  one.yes = true;
  one.json = true;
  return one;
}

}  // namespace

// The returned command refers to `args` instead of copying it, so `args` must outlive every call
// of runOne.
BatchCommand FormatBatchCommand(const FormatArguments& args) {
  const ProgramResources texts;  // the command line speaks English
  BatchCommand command;
  command.verb = "format";
  command.declined = kExitRefused;
  for (const int question : ConfirmationIds(args.type)) command.questions.push_back(texts.LoadString(question));
  command.runOne = [&args](const std::string& drive, std::FILE* nothing, std::FILE* feed) {
    // Writes to the process's own stdout and stderr, not to the streams RunBatch was given.
    return RunFormat(ForOneCard(args, drive), nothing, stdout, stderr, feed);
  };
  command.result = FormatResult;
  command.worse = WorseStatus;
  command.message = OutcomeMessage;
  return command;
}

bool LabelIsText(const FormatArguments& args, std::FILE* err) {
  // No label at all passes; only one that was given has to decode.
  if (!args.label || DecodeUtf8Strict(*args.label)) return true;
  std::fprintf(err, "cardwright-cli: the volume label is not valid UTF-8 text\n");
  return false;
}

int RunFormatBatch(const FormatArguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  // Tested once before any question is asked or card touched, as the same label would go to every
  // card.
  if (!LabelIsText(args, err)) return kExitUsage;
  const BatchCommand command = FormatBatchCommand(args);
  // Filled by position: swapping two of the neighbouring flags would still compile.
  const BatchOptions options{args.targets, args.cards, args.all, args.jobs, args.yes, args.json, args.quiet};
  return RunBatch(command, options, in, out, err);
}

int RunCheckBatch(const CheckArguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  BatchCommand command;
  command.verb = "check";
  command.declined = kExitNoVerdict;
  // The two modes differ in what the user stands to lose, so each has its own question. ForOneCard
  // keeps `destructive`, so every card is checked in the mode that was asked about.
  command.questions = {args.destructive
                           ? "The capacity check writes test data over these cards: everything on them will be lost. "
                             "Check them?"
                           : "The capacity check writes test data to these cards and puts back what each held at "
                             "the end; keep them in until it is done. Check them?"};
  // `args` is held by reference, which is fine here because RunBatch is called before this
  // function returns.
  command.runOne = [&args](const std::string& drive, std::FILE* nothing, std::FILE* /*feed*/) {
    return RunCheck(ForOneCard(args, drive), nothing, stdout, stderr);
  };
  command.result = CheckResult;
  command.worse = WorseCheckStatus;
  command.message = CheckMessage;
  // The last place is the quiet flag in the format batch; here it is fixed to false.
  const BatchOptions options{args.targets, args.cards, args.all, args.jobs, args.yes, args.json, false};
  return RunBatch(command, options, in, out, err);
}

}  // namespace cardwright::cli
