// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/speed_report.h"

#include <cstdio>

#include "cardwright/format/card_access_report.h"
#include "cardwright/format/format_result.h"

namespace cardwright {
namespace {

// Turns finished speed test results into sentences for people and fixed words for machines.
// Nothing here touches a card or keeps state between calls. Numbers go into the text through
// Printed, which formats into 512 bytes, so a longer text is cut at 511 characters. Its values
// reach snprintf as they are and must match the format: unsigned for %u, a C string and not a
// std::string for %s.
std::string Printed(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// Division drops the remainder: 1.5 MiB gives 1, and anything under 1 MiB gives 0.
unsigned Mebibytes(uint64_t bytes) { return static_cast<unsigned>(bytes / kMebibyte); }

// The average counts the first piece, the other two figures do not, so it can lie below the
// slowest: two pieces of 4 MiB taking 1 s and 0.1 s give 7.6 MB/s on average and 41.9 MB/s as
// slowest.
std::string RateText(const char* what, const RateFigures& rate) {
  return Printed("%s: %.1f MB/s on average over %u MiB; pieces of %u MiB: slowest %.1f MB/s, median %.1f MB/s.",
                 what, rate.averageMegabytes, Mebibytes(rate.bytes), Mebibytes(rate.unitBytes), rate.minimumMegabytes,
                 rate.medianMegabytes);
}

std::string IopsText(const char* what, const char* transfers, const IopsFigures& iops, const SpeedPlan& plan) {
  return Printed("%s: %.0f IOPS (%u %s within %u MiB).", what, iops.iops, iops.operations, transfers,
                 Mebibytes(uint64_t{plan.random.count} * kSectorBytes));
}

const char* SourceWords(ClassSource source) {
  return source == ClassSource::Card ? "claimed by the card" : "given with --class";
}

// What was written, on top of a message for a test that stopped in the middle.
std::string WhatTheCardHolds(SpeedSpace space) {
  // TestSpeed writes zeros over sector 0 before the timed writes of a WholeCard test, which is why
  // the partition table is gone even after an early stop.
  return space == SpeedSpace::WholeCard
             ? " The card holds test data and no partition table now: format it before use."
             : " The file system on the card is whole; its free space holds test data.";
}

}  // namespace

std::string SpeedFiguresText(const SpeedTestResult& result, bool auFromCard) {
  const SpeedPlan& plan = result.plan;
  const SpeedFigures& f = result.figures;
  const uint64_t auBytes = uint64_t{plan.auSectors} * kSectorBytes;
  // Units under 1 MiB are given in KiB, since Mebibytes would make them 0.
  const std::string au = auBytes < kMebibyte ? Printed("%u KiB", static_cast<unsigned>(auBytes / 1024))
                                             : Printed("%u MiB", Mebibytes(auBytes));
  // The result does not record where the unit came from, so the caller's auFromCard must agree
  // with the request that was tested.
  std::string text = "Allocation unit: " + au +
                     (auFromCard ? ", as the card's SD status gives it.\n" : "; the card names none.\n");
  text += RateText("Sequential writing", f.sequentialWrite) + "\n";
  text += RateText("Sequential reading", f.sequentialRead) + "\n";
  text += IopsText("Random 4 KiB writing", "writes", f.randomWrite, plan) + "\n";
  text += IopsText("Random 4 KiB reading", "reads", f.randomRead, plan);
  return text;
}

std::string ClassVerdictText(const ClassVerdict& verdict) {
  std::string needs;
  std::string measured;
  for (const RequirementCheck& check : verdict.checks) {
    // Both lists grow together in each case, so whether `needs` is still empty decides the
    // separator for both.
    const char* separator = needs.empty() ? "" : ", ";
    switch (check.figure) {
      case SpeedFigure::SequentialWrite:
        needs += Printed("%s%.0f MB/s in every allocation unit", separator, check.required);
        measured += Printed("%sslowest %.1f MB/s, median %.1f MB/s", separator, check.measured, check.median);
        break;
      case SpeedFigure::RandomRead:
        needs += Printed("%s%.0f random 4 KiB reads", separator, check.required);
        measured += Printed("%s%.0f reads", separator, check.measured);
        break;
      case SpeedFigure::RandomWrite:
        needs += Printed("%s%.0f random 4 KiB writes", separator, check.required);
        measured += Printed("%s%.0f writes", separator, check.measured);
        break;
    }
  }
  // Several checks are taken to include random transfers. " a second" is added once, after the
  // whole list, so it reads right only when a random check comes last.
  const bool random = verdict.checks.size() > 1;
  return Printed("%s (%s): %s: needs %s%s; measured %s%s.", std::string(verdict.speedClass->name).c_str(),
                 SourceWords(verdict.source), JudgementName(verdict.judgement), needs.c_str(),
                 random ? " a second" : "", measured.c_str(), random ? " a second" : "");
}

std::string ShortRunText(const SpeedFigures& figures) {
  std::string text;
  const auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
  // Testing the write phase is enough: reading starts with the extent that writing ended with.
  if (figures.sequentialWrite.extent == PhaseExtent::SpaceBounded) {
    add(Printed("The card had room for %u MiB of sequential writing, less than the 16 allocation units and 256 MiB "
                "a stable figure needs: no class is called met from it.",
                Mebibytes(figures.sequentialWrite.bytes)));
  }
  // Both random phases take this extent from the same plan flag, so one test covers both.
  if (figures.randomWrite.extent == PhaseExtent::SpaceBounded) {
    add("The card had less than 256 MiB for random writing and reading: no application class is called met from it.");
  }
  if (figures.sequentialWrite.extent == PhaseExtent::TimeLimited ||
      figures.sequentialRead.extent == PhaseExtent::TimeLimited) {
    add("Sequential writing or reading stopped at its limit of 10 minutes: the card is far slower than a class needs.");
  }
  // Unlike the sequential phases, each random phase sets its own extent, so both are tested.
  if (figures.randomWrite.extent == PhaseExtent::TimeLimited || figures.randomRead.extent == PhaseExtent::TimeLimited) {
    add("Random writing or reading stopped at its limit of one minute: the card is far slower than a class needs.");
  }
  return text;
}

std::string SpeedTestFailureText(int status, SpeedSpace space) {
  // Card access statuses are answered first; the switch sees only those that got no text there.
  if (const std::optional<std::string> access = CardAccessStopText(status, "the speed test")) return *access;
  switch (status) {
    case speed_test::kCancelled:
      return "The speed test was stopped; there are no figures." + WhatTheCardHolds(space);
    // TestSpeed returns this before its first write, so WhatTheCardHolds is not added.
    case speed_test::kNoSpace:
      return "The card has no room for the speed test: not one whole allocation unit; nothing was written.";
    case speed_test::kVolumeChanged:
      return "The card does not hold the file system that was just written; the speed test wrote nothing.";
    case speed_test::kOutOfMemory:
      return "There is not enough memory for the speed test.";
    case format_result::kFormatAborted:
      return "The speed test was stopped before it began; nothing was written.";
    case format_result::kFormatFailed:
      return "The card could not be opened for the speed test; nothing was written.";
    default:
      break;
  }
  // Statuses without a text of their own, such as that of a failed transfer, end here.
  return Printed("The speed test failed (status 0x%x).", static_cast<unsigned>(status)) + WhatTheCardHolds(space);
}

// Undetermined shares the last return with any value outside the enum, so the result is never
// null.
const char* JudgementName(Judgement judgement) {
  switch (judgement) {
    case Judgement::Met:
      return "met";
    case Judgement::NotMet:
      return "not met";
    case Judgement::Undetermined:
      break;
  }
  return "undetermined";
}

const char* PhaseExtentName(PhaseExtent extent) {
  switch (extent) {
    case PhaseExtent::Full:
      return "full";
    case PhaseExtent::SpaceBounded:
      return "space";
    case PhaseExtent::TimeLimited:
      break;
  }
  return "time";
}

}  // namespace cardwright
