// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/check_command.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <memory>
#include <string>

#include "cardwright/cli/card_target.h"
#include "cardwright/cli/check_journal.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/format/capacity_report.h"
#include "cardwright/format/drive_facts.h"
#include "cardwright/format/fitted_card.h"
#include "cardwright/format/format_drive.h"
#include "cardwright/format/written_state.h"
#include "cardwright/resources/program_resources.h"

namespace cardwright::cli {
namespace {

using Json = nlohmann::ordered_json;

// In a log, a progress line at each quarter of a phase.
constexpr uint64_t kLogStep = 25;

Json Ranges(const std::vector<SectorRange>& ranges) {
  Json list = Json::array();
  for (const SectorRange& range : ranges) list.push_back({{"first", range.first}, {"count", range.count}});
  return list;
}

// The restore's part of the object: null for a check that keeps nothing.
Json JsonRestore(const RestoreOutcome& restore, const std::string& journal, bool journalKept) {
  if (!restore.ran) return nullptr;
  return Json{{"verified", restore.verified},
              {"sectors", restore.sectors},
              {"notRestored", Ranges(restore.notRestored)},
              {"journal", journalKept ? Json(journal) : Json(nullptr)}};
}

// The verdict and what the check wrote and read, as one object.
Json JsonVerdict(const CapacityCheckResult& result, uint32_t protectedSectors, const std::string& target) {
  const CapacityVerdict& v = result.verdict;
  const CheckFigures& f = result.figures;
  const bool fits = v.kind != CapacityVerdictKind::Genuine && FittedSectors(v.usableSectors, protectedSectors) != 0;
  return Json{
      {"verdict", CapacityVerdictName(v.kind)},
      {"cardSectors", v.cardSectors},
      {"usableSectors", v.usableSectors},
      {"usableBytes", uint64_t{v.usableSectors} * kSectorBytes},
      {"usableExact", v.usableExact},
      {"moduloSectors", v.moduloSectors},
      {"firstBadSector", v.firstBadSector < v.cardSectors ? Json(v.firstBadSector) : Json(nullptr)},
      {"sectorsRead",
       {{"good", v.Count(StampClass::Good)},
        {"alias", v.Count(StampClass::Alias)},
        {"stale", v.Count(StampClass::Stale)},
        {"zeros", v.Count(StampClass::Zeros)},
        {"ones", v.Count(StampClass::Ones)},
        {"garbage", v.Count(StampClass::Garbage)},
        {"readError", v.Count(StampClass::ReadError)},
        {"writeError", v.Count(StampClass::WriteError)}}},
      {"unreadable", Ranges(v.unreadable)},
      {"failedWrites", Ranges(v.failedWrites)},
      {"fitSectors", fits ? Json(FittedSectors(v.usableSectors, protectedSectors)) : Json(nullptr)},
      {"fitCommand", fits ? Json(FitCommand(target)) : Json(nullptr)},
      {"flushSectors", v.flushSectors},
      {"stampWrites", f.stampWrites},
      {"sequentialSectors", f.regionSectors},
      {"stampReads", f.stampReads},
      {"savedSectors", f.savedSectors},
      {"retriedWrites", f.retriedWrites},
  };
}

void PrintWords(const CapacityCheckResult& result, const std::string& target, std::FILE* out) {
  const CheckFigures& f = result.figures;
  std::fprintf(out,
               "%s\n(%" PRIu32 " test writes of %" PRIu32 " KiB, %" PRIu64 " MiB written in sequence, %" PRIu32
               " reads of %" PRIu32 " KiB.)\n",
               CapacityVerdictText(result.verdict, target).c_str(), f.stampWrites, kStampSectors / 2,
               f.regionSectors * kSectorBytes >> 20, f.stampReads, kStampSectors / 2);
}

// One run of the command: what it prints depends on --json, and --json always prints one object.
class CheckRun {
 public:
  CheckRun(const CheckArguments& args, std::FILE* in, std::FILE* out, std::FILE* err)
      : args_(args), in_(in), out_(out), err_(err) {}

  int Run() { return args_.restore ? Restore() : Check(); }

 private:
  // Ends the run without a verdict: the message on the error stream, and in the object.
  int NoVerdict(const std::string& message, int exitStatus = kExitNoVerdict) {
    PrintError(err_, message);
    if (args_.json) {
      if (args_.restore) {
        object_["restored"] = false;
      } else {
        object_["verdict"] = nullptr;
      }
      object_["error"] = message;
      Print();
    }
    return exitStatus;
  }

  void Print() { std::fprintf(out_, "%s\n", object_.dump(2).c_str()); }

  // Opens the target and loads the library: an empty text, or why not.
  std::string OpenTarget(const std::string& name) {
    std::string error;
    if (!target_.Open(name, args_.cards, error)) return error;
    if (!target_.LoadLibrary()) return CheckLibraryMissingText();
    if (!target_.Recorded(card_.identity, card_.path)) return CheckCardNotOpenedText(target_.Drive());
    const platform::BlockDevices devices{platform::BlockDeviceRoots{}};
    const DriveFacts facts = ReadDriveFacts(devices, card_.path);
    card_.sectors = static_cast<uint32_t>(facts.bytes / kSectorBytes);
    named_ = "Card in " + target_.Drive() + " " + DescribeDrive(facts);
    return {};
  }

  // Every question names the card as the format's does: letter, device, model, size and mounts.
  bool Ask(const std::string& question) {
    std::FILE* questions = args_.json ? err_ : out_;
    std::fprintf(questions, "%s\n", named_.c_str());
    return AskYesNo(question, in_, questions);
  }

  bool Interactive() const { return ::isatty(::fileno(in_)) != 0; }

  // Runs `step` with its phases on the error stream, where Ctrl-C or SIGTERM (counted by `ctrlC`)
  // asks it to stop.
  template <typename Step>
  int WithPhases(CtrlCWatch& ctrlC, Step step) {
    RunFlags flags;
    PercentLine line(err_, ctrlC, flags, kLogStep);
    const CheckProgress progress = [&line](CheckPhase phase, uint64_t done, uint64_t total) {
      line.Show(CheckPhaseText(phase), done, total);
    };
    ctrlC.Start();
    const int status = step(flags, progress);
    ctrlC.Stop();
    line.End();
    return status;
  }

  int Check() {
    if (const std::string error = OpenTarget(args_.target); !error.empty()) return NoVerdict(error);
    if (!args_.yes && !Interactive()) {
      return NoVerdict(NoTerminalText(false));
    }
    if (const int restored = OfferJournals(); restored != kExitOk) return restored;
    if (!args_.yes && !Ask(CheckQuestion(target_.Drive(), args_.destructive))) return NoVerdict(CheckDeclinedText());

    CheckSecrets secrets;
    if (!DrawCheckSecrets(secrets)) return NoVerdict(CapacityCheckFailureText(capacity_check::kNoRandomness));
    std::unique_ptr<CheckJournal> journal;
    CapacityCheckOptions options;
    options.flushSectors = args_.flushSectors != 0 ? args_.flushSectors : kDefaultFlushSectors;
    options.secrets = &secrets;
    if (!args_.destructive) {
      journal = std::make_unique<CheckJournal>(card_, secrets.stamps);
      options.keep = journal.get();
    }

    CtrlCWatch ctrlC;
    CapacityCheckResult result;
    const int status = WithPhases(ctrlC, [&](RunFlags& flags, const CheckProgress& progress) {
      return CapacityCheckDrive(target_.Device(), RootPathOf(target_.Drive()), options, flags, progress, result);
    });

    const bool kept = journal && !result.restore.verified && journal->Sealed();
    if (journal && result.restore.verified && journal->Sealed()) {
      std::string error;
      if (!journal->Remove(error)) PrintError(err_, JournalNotRemovedText(journal->Path(), error));
    }
    const std::string restoreText = RestoreOutcomeText(result.restore, kept ? journal->Path() : std::string());
    object_["restore"] = JsonRestore(result.restore, journal ? journal->Path() : std::string(), kept);
    const int restoreExit = result.restore.ran && !result.restore.verified ? kExitNotRestored : kExitOk;
    if (status != 0) {
      std::string message = status == capacity_check::kNotSaved && journal
                                ? JournalNotWrittenText(journal->Path(), journal->Error())
                                : CapacityCheckFailureText(status);
      if (ctrlC.Count() > 0) message = CheckStoppedText(ctrlC.SignalName());
      // What the card holds now: put back, or told from what the check wrote, whatever stopped it.
      const std::string held =
          restoreText.empty()
              ? WrittenStateText(ProgramResources{}, target_.Device().context.Record(), ctrlC.Count() > 0)
              : restoreText;
      if (!held.empty()) message += "\n" + held;
      const int exitStatus = restoreExit != kExitOk ? restoreExit
                             : ctrlC.Count() > 0    ? ctrlC.ExitStatus()
                                                    : kExitNoVerdict;
      return NoVerdict(message, exitStatus);
    }
    if (args_.json) {
      Json verdict = JsonVerdict(result, ProtectedSectors(), args_.target);
      verdict["restore"] = object_["restore"];
      object_ = std::move(verdict);
      Print();
    } else {
      PrintWords(result, args_.target, out_);
      if (!restoreText.empty()) std::fprintf(out_, "%s\n", restoreText.c_str());
    }
    if (restoreExit != kExitOk) return restoreExit;
    switch (result.verdict.kind) {
      case CapacityVerdictKind::Genuine:
        return kExitGenuine;
      case CapacityVerdictKind::Fake:
        return kExitFake;
      case CapacityVerdictKind::Unreadable:
        break;
    }
    return kExitNoVerdict;
  }

  // The protected area the host library reports for the card, for the size a fitted layout gets.
  uint32_t ProtectedSectors() {
    CardContext& context = target_.Device().context;
    if (!context.OpenCardContext(DriveNumberOf(target_.Drive()), kModeCapacityQuery)) return 0;
    CardIdentity identity;
    const int status = context.IdentifyCard(identity);
    // Opened to read only: the close has nothing to lose.
    static_cast<void>(context.CloseCardContext());
    return status == 0 ? identity.protectedSectors : 0;
  }

  // Journals that interrupted checks of this card left: on a terminal the user may have each put
  // back first; otherwise the run says where they are and goes on, since a check that puts back
  // what it wrote leaves them as valid as before. kExitOk, or the exit status when a restore failed.
  int OfferJournals() {
    for (const std::string& path : JournalsFor(card_)) {
      if (args_.yes || !Ask(JournalOfferText(path))) {
        PrintError(err_, JournalLeftText(path));
        continue;
      }
      if (const int restored = RestoreJournal(path, false); restored != kExitOk) return restored;
    }
    return kExitOk;
  }

  int Restore() {
    std::string why;
    const std::unique_ptr<CheckJournal> journal = CheckJournal::Open(*args_.restore, why);
    if (!journal) return NoVerdict(JournalRefusedText(*args_.restore, why));
    const std::string name = args_.target.empty() ? journal->Card().path : args_.target;
    if (const std::string error = OpenTarget(name); !error.empty()) {
      return NoVerdict(JournalRefusedText(*args_.restore, args_.target.empty() ? JournalNoTargetText() : error));
    }
    if (!args_.yes && !Interactive()) {
      return NoVerdict(NoTerminalText(true));
    }
    if (!args_.yes && !Ask(RestoreQuestion(*args_.restore, target_.Drive()))) {
      return NoVerdict(RestoreDeclinedText());
    }
    return RestoreJournal(*args_.restore, true);
  }

  // Puts the journal at `path` back on the card and removes it once verified; `report`: the outcome
  // is the run's result, printed as such.
  int RestoreJournal(const std::string& path, bool report) {
    std::string why;
    std::unique_ptr<CheckJournal> journal = CheckJournal::Open(path, why);
    if (!journal) return NoVerdict(JournalRefusedText(path, why));
    const JournalCard& made = journal->Card();
    // The same identity is the same card; a card that came back under another one (a new loop
    // device, a card put in again) shows it is the card by the stamps the check left on it.
    RestoreGuard guard;
    guard.cardSectors = made.sectors;
    if (made.identity != card_.identity) guard.stamps = &journal->Key();
    CtrlCWatch ctrlC;
    RestoreOutcome outcome;
    const int status = WithPhases(ctrlC, [&](RunFlags&, const CheckProgress& progress) {
      return RestoreCheckDrive(target_.Device(), RootPathOf(target_.Drive()), *journal, guard, progress, outcome);
    });
    if (status == capacity_check::kOtherCard)
      return NoVerdict(JournalRefusedText(path, JournalOtherCardText(target_.Drive())));
    std::string removeError;
    const bool removed = outcome.verified && journal->Remove(removeError);
    if (outcome.verified && !removed) PrintError(err_, JournalNotRemovedText(path, removeError));
    std::string text = RestoreOutcomeText(outcome, outcome.verified ? std::string() : path);
    if (status != 0) text = CapacityCheckFailureText(status) + (text.empty() ? "" : "\n" + text);
    const int exitStatus = outcome.verified ? kExitOk : kExitNotRestored;
    if (report && args_.json) {
      object_["restored"] = outcome.verified;
      object_["restore"] = JsonRestore(outcome, path, !outcome.verified);
      if (status != 0) object_["error"] = text;
      Print();
    }
    if (status != 0 || !outcome.verified) {
      PrintError(err_, text);
    } else if (report && !args_.json) {
      std::fprintf(out_, "%s\n", text.c_str());
    } else if (!report) {
      PrintError(err_, text);
    }
    return exitStatus;
  }

  const CheckArguments& args_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  CardTarget target_;
  JournalCard card_;
  std::string named_;
  Json object_ = Json::object();
};

}  // namespace

int RunCheck(const CheckArguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  return CheckRun(args, in, out, err).Run();
}

}  // namespace cardwright::cli
