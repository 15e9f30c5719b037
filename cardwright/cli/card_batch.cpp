// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_batch.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/batch_card.h"
#include "cardwright/cli/batch_view.h"
#include "cardwright/cli/card_runs.h"
#include "cardwright/cli/card_target.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/resources/string_table.h"

namespace cardwright::cli {
namespace {

// Runs one command on several cards: it settles the targets, opens them all, asks once, and then
// drives the runs until none is left. Each step before the runs can end the batch, so a bad target
// or a refusal stops it before any run has begun. Errors go through Usage, which prints them and
// gives the exit status, while a refusal returns the command's own `declined` status. The opened
// targets live in RunBatch until it returns, beyond the last run.
int Usage(std::FILE* err, const std::string& message) {
  std::fprintf(err, "cardwright-cli: %s\n", message.c_str());
  return kExitUsage;
}

// The drives the drive list shows: removable disks with a card, and the --card drives.
bool ListedDrives(const std::vector<std::string>& cards, std::vector<std::string>& drives, std::string& error) {
  platform::LinuxPlatform host;
  char letter = 0;
  for (const std::string& card : cards) {
    // The --card drives must be in the map before it is refreshed, as the list is built from it
    // afterwards.
    if (!host.Map().AddCard(card, letter, error)) return false;
  }
  if (!host.Map().RefreshForList(error)) return false;
  DeviceState state(host.Roles(), false);
  if (state.selector.LoadPrimaryVariant() != kPrimaryLoaded) {
    error = LoadString(text::kLibraryMissing);
    return false;
  }
  FormatOptions options;
  drives = RefreshDriveList(state, "", options).entries;
  return true;
}

// Each target as a drive that keeps its letter for the whole batch, so the question, the runs and the
// table name each card by the same letter.
bool OpenTargets(const BatchOptions& options, const std::vector<std::string>& targets,
                 std::vector<std::unique_ptr<CardTarget>>& opened, std::vector<BatchCard>& cards, std::string& error) {
  const platform::BlockDevices devices{platform::BlockDeviceRoots{}};
  for (const std::string& name : targets) {
    auto target = std::make_unique<CardTarget>();
    // The --card paths go only to the first target opened, and to none with --all, where
    // ListedDrives has already used them.
    if (!target->Open(name, options.all || !opened.empty() ? std::vector<std::string>{} : options.cards, error)) {
      return false;
    }
    BatchCard card;
    card.drive = target->Drive();
    std::string device;
    target->Device().platform.drives.QueryDosDevice(card.drive, device);
    card.facts = ReadDriveFacts(devices, device);
    for (const BatchCard& other : cards) {
      // Two runs must not work on one card, so a match by letter or by device path refuses the
      // whole batch, even when the targets were given under different names.
      if (other.drive == card.drive || other.facts.path == device) {
        error = name + " is the same card as " + other.drive + " (" + other.facts.path + ")";
        return false;
      }
    }
    // Card and target are added together, so equal indexes in the two lists mean the same card.
    cards.push_back(std::move(card));
    opened.push_back(std::move(target));
  }
  return true;
}

// The one question for the whole batch: every card named, then the command's own questions.
bool ConfirmBatch(const BatchCommand& command, const BatchOptions& options, const std::vector<BatchCard>& cards,
                  std::FILE* in, std::FILE* questions, std::FILE* err) {
  // With --yes neither the list of cards nor the questions are printed.
  if (options.yes) return true;
  if (::isatty(::fileno(in)) == 0) {
    std::fprintf(err, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to %s\n",
                 command.verb.c_str());
    return false;
  }
  std::fprintf(questions, "%zu cards to %s:\n", cards.size(), command.verb.c_str());
  for (const BatchCard& card : cards) {
    std::fprintf(questions, "  %s %s\n", card.drive.c_str(), DescribeDrive(card.facts).c_str());
  }
  for (const std::string& question : command.questions) {
    // The first no settles it, and the questions after it are not asked.
    if (!AskYesNo(question, in, questions)) return false;
  }
  return true;
}

BatchStyle StyleFor(const BatchOptions& options, std::FILE* out) {
  // JSON wins over quiet, and only without either does it matter whether the output is a terminal.
  if (options.json) return BatchStyle::Json;
  if (options.quiet) return BatchStyle::Quiet;
  return ::isatty(::fileno(out)) != 0 ? BatchStyle::Terminal : BatchStyle::Log;
}

}  // namespace

int RunBatch(const BatchCommand& command, const BatchOptions& options, std::FILE* in, std::FILE* out, std::FILE* err) {
  std::vector<std::string> targets = options.targets;
  std::string error;
  if (options.all) {
    // With --all the listed drives replace the targets given by name.
    if (!ListedDrives(options.cards, targets, error)) return Usage(err, error);
    if (targets.empty()) return Usage(err, "no removable drive with a card was found");
  }
  std::vector<std::unique_ptr<CardTarget>> opened;
  std::vector<BatchCard> cards;
  if (!OpenTargets(options, targets, opened, cards, error)) return Usage(err, error);
  // With --json the questions go to the error stream, so the output holds nothing but JSON
  // objects.
  if (!ConfirmBatch(command, options, cards, in, options.json ? err : out, err)) return command.declined;

  const ProgramResources texts;  // the command line speaks English
  CtrlCWatch ctrlC;
  ctrlC.Start();
  // The view keeps a reference to `cards`, so the list has to be complete by now and outlive the
  // view.
  BatchView view(out, err, StyleFor(options, out), cards);
  CardRuns runs(command, cards, view, ctrlC, texts, options.jobs);
  bool followed = true;
  // Advance is called before Running is first tested and again after each Follow, so the loop's
  // condition sees the runs as Advance left them.
  for (runs.Advance(); followed && runs.Running() > 0; runs.Advance()) {
    bool nothingElse = false;
    followed = runs.Follow(-1, nothingElse, error);
    view.Tick();
  }
  ctrlC.Stop();
  // Only a batch followed to its end reaches FinishRuns; otherwise the error decides the exit
  // status.
  if (!followed) return Usage(err, error);
  return FinishRuns(command, cards, view);
}

}  // namespace cardwright::cli
