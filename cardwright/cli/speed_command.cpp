// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/speed_command.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "cardwright/cli/register_report.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/format/format_drive.h"
#include "cardwright/format/speed_report.h"
#include "cardwright/resources/string_table.h"

namespace cardwright::cli {
namespace {

using Json = nlohmann::ordered_json;

// Measures a card's speed, judges it against speed classes and reports the outcome as text or
// JSON. RunSpeed opens the target, refuses drives whose timing would mislead, asks for consent
// because the test destroys data, and then calls RunSpeedTest. That function fills a SpeedOutcome,
// which the report functions and SpeedExitStatus only read, so the printed result and the exit
// status rest on the same verdicts. Verdicts and figures have meaning only while the outcome's
// status is 0.
const char* PhaseWords(SpeedPhase phase) {
  switch (phase) {
    case SpeedPhase::SequentialWrite:
      return "writing in sequence";
    case SpeedPhase::SequentialRead:
      return "reading in sequence";
    case SpeedPhase::RandomWrite:
      return "writing at random";
    case SpeedPhase::RandomRead:
      break;
  }
  return "reading at random";
}

// A steady clock is never set back or forward with the system time, so differences between two
// readings are true durations. A single reading says nothing about the time of day.
uint64_t MonotonicNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// The claims of the card's SD status first, then the classes the label names that the card does not.
std::vector<ClassVerdict> JudgeClaims(const DriveFacts& facts, const std::vector<std::string>& labelClasses,
                                      const SpeedFigures& figures) {
  std::vector<ClassVerdict> verdicts;
  if (facts.registers.status) {
    for (const SpeedClass* claimed : ClaimedSpeedClasses(*facts.registers.status)) {
      verdicts.push_back(JudgeSpeedClass(*claimed, ClassSource::Card, figures));
    }
  }
  for (const std::string& name : labelClasses) {
    const SpeedClass* given = FindSpeedClass(name);
    // Compares addresses, so it relies on both lookups handing out pointers to the same class
    // objects. Verdicts already added for the label count as well, so a class named twice is
    // judged once. A card claiming C10 and U3 with a label of U3 and V30 gives C10 and U3 from the
    // card, then V30 from the label.
    const bool judged = std::any_of(verdicts.begin(), verdicts.end(),
                                    [given](const ClassVerdict& v) { return v.speedClass == given; });
    // A name that FindSpeedClass does not know yields null and is passed over without a message.
    if (given != nullptr && !judged) verdicts.push_back(JudgeSpeedClass(*given, ClassSource::Label, figures));
  }
  return verdicts;
}

std::string Names(const std::vector<const SpeedClass*>& classes) {
  std::string names;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    // The last separator is "and", the earlier ones are commas: "C10", "C10 and U3", "C10, U3 and
    // V30".
    names += (i == 0 ? "" : i + 1 == classes.size() ? " and " : ", ") + std::string(classes[i]->name);
  }
  return names;
}

Json RateJson(const RateFigures& rate) {
  return {{"bytes", rate.bytes},
          {"units", rate.units},
          {"unitBytes", rate.unitBytes},
          {"minimumMBps", rate.minimumMegabytes},
          {"medianMBps", rate.medianMegabytes},
          {"averageMBps", rate.averageMegabytes},
          {"extent", PhaseExtentName(rate.extent)}};
}

// The area comes from the plan, not from the measured figures. Its sector count is widened to 64
// bits before the multiplication, so the product is not limited to 32 bits.
Json IopsJson(const IopsFigures& iops, const SpeedPlan& plan) {
  return {{"operations", iops.operations},
          {"iops", iops.iops},
          {"areaBytes", uint64_t{plan.random.count} * kSectorBytes},
          {"extent", PhaseExtentName(iops.extent)}};
}

const char* FigureName(SpeedFigure figure) {
  switch (figure) {
    case SpeedFigure::SequentialWrite:
      return "sequentialWrite";
    case SpeedFigure::RandomRead:
      return "randomRead";
    case SpeedFigure::RandomWrite:
      break;
  }
  return "randomWrite";
}

Json VerdictJson(const ClassVerdict& verdict) {
  Json checks = Json::array();
  for (const RequirementCheck& check : verdict.checks) {
    Json entry = {{"figure", FigureName(check.figure)}, {"required", check.required}, {"measured", check.measured}};
    // Only sequential writing carries a median. It is added before the verdict because the ordered
    // object keeps keys in the order of insertion.
    if (check.figure == SpeedFigure::SequentialWrite) entry["median"] = check.median;
    entry["verdict"] = JudgementName(check.judgement);
    checks.push_back(entry);
  }
  return {{"class", std::string(verdict.speedClass->name)},
          {"source", verdict.source == ClassSource::Card ? "card" : "label"},
          {"verdict", JudgementName(verdict.judgement)},
          {"requirements", checks}};
}

// The exit status in the words of the JSON report.
const char* ResultName(int exitStatus) {
  // Takes a value from SpeedExitStatus; whatever is neither met nor not met reads as undetermined.
  switch (exitStatus) {
    case kExitClassesMet:
      return "met";
    case kExitClassNotMet:
      return "not met";
    default:
      break;
  }
  return "undetermined";
}

const char* kUsbNote =
    "The card is reached through a USB card reader, whose own limit may be below the card's: a class it does not "
    "meet here may still be the card's in a faster reader or slot.";

bool Confirmed(const SpeedArguments& args, const std::string& drive, const DriveFacts& facts, std::FILE* in,
               std::FILE* out, std::FILE* err) {
  // Consent given on the command line skips the terminal check too, which is what lets scripts run
  // the test.
  if (args.yes) return true;
  // Piped input is never read as an answer, so a stray "y" in a script's input cannot start a test
  // that erases the card.
  if (::isatty(::fileno(in)) == 0) {
    std::fprintf(err, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to test\n");
    return false;
  }
  // With --json the question goes to the error stream, leaving the output stream to the JSON
  // document.
  std::FILE* questions = args.json ? err : out;
  std::fprintf(questions, "Card in %s %s\n", drive.c_str(), DescribeDrive(facts).c_str());
  return AskYesNo("The speed test writes test data over the card in " + drive +
                      " and clears its partition table: everything on it will be lost. Test it?",
                  in, questions);
}

}  // namespace

std::string SpeedTargetRefusal(const DriveFacts& facts) {
  // Tested before the loop device case, so an image file gets the message about images.
  if (!facts.blockDevice) {
    return "the speed test needs a card in a reader or slot, not an image file: an image's speed is that of the "
           "disk and the cache under it";
  }
  if (facts.loopWithoutDirectIo) {
    return facts.path +
           " reaches its backing file through the page cache, whose speed the test would measure: set it up with "
           "losetup --direct-io=on";
  }
  return {};
}

SpeedOutcome RunSpeedTest(CardTarget& target, const DriveFacts& facts, SpeedSpace space, bool adjust,
                          const std::vector<std::string>& labelClasses, CtrlCWatch& ctrlC, std::FILE* err) {
  SpeedOutcome outcome;
  outcome.space = space;
  SpeedRequest request;
  request.space = space;
  request.adjust = adjust;
  request.clock = MonotonicNanoseconds;
  // A missing status or a size of zero leaves the request's default in place, and auFromCard stays
  // false so the report can tell the two apart.
  if (facts.registers.status && facts.registers.status->auBytes != 0) {
    request.auBytes = facts.registers.status->auBytes;
    outcome.auFromCard = true;
  }
  // Shared by the progress line and the test: each progress call applies the Ctrl-C count to these
  // flags, and the test is given the same object. This happens even when `err` is null and nothing
  // is printed, so the progress callback must stay connected.
  RunFlags flags;
  // "cardwright-cli: Testing speed, writing in sequence:  42%"; in a log a line each quarter of a phase.
  PercentLine line(err, ctrlC, flags, 25);
  const SpeedProgress progress = [&line](SpeedPhase phase, uint64_t done, uint64_t total) {
    line.Show(std::string("Testing speed, ") + PhaseWords(phase), done, total);
  };
  // Ctrl-C is watched only around the test itself; the watch is stopped before the progress line
  // is closed.
  ctrlC.Start();
  outcome.status = SpeedTestDrive(target.Device(), RootPathOf(target.Drive()), request, flags, progress, outcome.result);
  ctrlC.Stop();
  line.End();
  // A failed test returns with no verdicts and no highest classes, since there are no figures to
  // judge.
  if (outcome.status != 0) return outcome;
  outcome.verdicts = JudgeClaims(facts, labelClasses, outcome.result.figures);
  outcome.highestMet = HighestClassesMet(outcome.result.figures);
  return outcome;
}

void PrintSpeedReport(const SpeedOutcome& outcome, const DriveFacts& facts, std::FILE* out) {
  const std::string registers = RegistersText(facts.registers, facts.bytes);
  if (!registers.empty()) std::fprintf(out, "%s\n", registers.c_str());
  std::fprintf(out, "%s\n", SpeedFiguresText(outcome.result, outcome.auFromCard).c_str());
  for (const ClassVerdict& verdict : outcome.verdicts) std::fprintf(out, "%s\n", ClassVerdictText(verdict).c_str());
  // With nothing to judge, the report names the highest classes the figures would meet instead.
  if (outcome.verdicts.empty()) {
    const std::string met = outcome.highestMet.empty() ? std::string("no class") : Names(outcome.highestMet);
    std::fprintf(out, "The card claims no class and none was given with --class. The figures meet %s.\n",
                 met.c_str());
  }
  const std::string shortRun = ShortRunText(outcome.result.figures);
  if (!shortRun.empty()) std::fprintf(out, "%s\n", shortRun.c_str());
  if (facts.usb) std::fprintf(out, "%s\n", kUsbNote);
}

Json SpeedJson(const SpeedOutcome& outcome, const DriveFacts& facts) {
  // A null result keeps a failed test from appearing as a card with zero speed.
  if (outcome.status != 0) return nullptr;
  const SpeedTestResult& r = outcome.result;
  Json classes = Json::array();
  for (const ClassVerdict& verdict : outcome.verdicts) classes.push_back(VerdictJson(verdict));
  Json highest = Json::array();
  for (const SpeedClass* c : outcome.highestMet) highest.push_back(std::string(c->name));
  // The unit size and first sector are taken from the plan the test followed, so they hold for a
  // default unit as well as for one read from the card.
  return {{"device", facts.path},
          {"usbReader", facts.usb},
          {"registers", RegistersJson(facts.registers, facts.bytes)},
          {"allocationUnitBytes", uint64_t{r.plan.auSectors} * kSectorBytes},
          {"allocationUnitFromCard", outcome.auFromCard},
          {"firstSector", r.plan.sequential.first},
          {"sequentialWrite", RateJson(r.figures.sequentialWrite)},
          {"sequentialRead", RateJson(r.figures.sequentialRead)},
          {"randomWrite", IopsJson(r.figures.randomWrite, r.plan)},
          {"randomRead", IopsJson(r.figures.randomRead, r.plan)},
          {"classes", classes},
          {"highestMet", highest},
          {"result", ResultName(SpeedExitStatus(outcome))}};
}

int SpeedExitStatus(const SpeedOutcome& outcome) {
  if (outcome.status != 0) return kExitNoSpeedVerdict;
  const auto any = [&outcome](Judgement j) {
    return std::any_of(outcome.verdicts.begin(), outcome.verdicts.end(),
                       [j](const ClassVerdict& v) { return v.judgement == j; });
  };
  // The order decides mixed results: one class met, one not met and one undetermined give
  // kExitClassNotMet, because a proven failure outweighs missing evidence.
  if (any(Judgement::NotMet)) return kExitClassNotMet;
  if (any(Judgement::Undetermined)) return kExitNoSpeedVerdict;
  // This matters only without verdicts: a sequential write phase that was cut short then gives
  // kExitNoSpeedVerdict, and a full one gives kExitClassesMet.
  const bool whole = outcome.result.figures.sequentialWrite.extent == PhaseExtent::Full;
  return outcome.verdicts.empty() && !whole ? kExitNoSpeedVerdict : kExitClassesMet;
}

// Every way out before the figures exist returns kExitNoSpeedVerdict, so kExitClassNotMet always
// means that a class was measured and missed.
int RunSpeed(const SpeedArguments& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  CardTarget target;
  std::string error;
  if (!target.Open(args.target, args.cards, error)) {
    std::fprintf(err, "cardwright-cli: %s\n", error.c_str());
    return kExitNoSpeedVerdict;
  }
  if (!target.LoadLibrary()) {
    std::fprintf(err, "cardwright-cli: %s\n", LoadString(text::kLibraryMissing).c_str());
    return kExitNoSpeedVerdict;
  }
  const DriveFacts facts = ReadFactsOfDrive(target.Device().platform.drives, target.Drive());
  // Comes before the question, so nobody is asked to give up a card's data for a test that would
  // be refused anyway.
  if (const std::string refusal = SpeedTargetRefusal(facts); !refusal.empty()) {
    std::fprintf(err, "cardwright-cli: %s\n", refusal.c_str());
    return kExitNoSpeedVerdict;
  }
  if (!Confirmed(args, target.Drive(), facts, in, out, err)) return kExitNoSpeedVerdict;

  CtrlCWatch ctrlC;
  const SpeedOutcome outcome = RunSpeedTest(target, facts, SpeedSpace::WholeCard, false, args.classes, ctrlC, err);
  // The outcome's status selects the message but is not the exit status; callers see
  // kExitNoSpeedVerdict whatever the cause.
  if (outcome.status != 0) {
    std::fprintf(err, "cardwright-cli: %s\n", SpeedTestFailureText(outcome.status, outcome.space).c_str());
    return kExitNoSpeedVerdict;
  }
  if (args.json) {
    std::fprintf(out, "%s\n", SpeedJson(outcome, facts).dump(2).c_str());
  } else {
    PrintSpeedReport(outcome, facts, out);
  }
  // Computed after printing, so a card that misses a class still gets its full report along with
  // the nonzero status.
  return SpeedExitStatus(outcome);
}

}  // namespace cardwright::cli
