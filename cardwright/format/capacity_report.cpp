// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "cardwright/device/host_status.h"
#include "cardwright/format/drive_facts.h"
#include "cardwright/format/format_result.h"

namespace cardwright {
namespace {

// Ranges a text names before it counts the rest.
constexpr std::size_t kRangesNamed = 4;
// The flush size a check that might have met a cache is pointed to, at least.
constexpr uint64_t kSuggestedFlushBytes = uint64_t{256} << 20;

std::string Printed(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

uint64_t Bytes(uint64_t sectors) { return sectors * kSectorBytes; }

// "32 MiB", "1 GiB": a binary size as --flush takes it.
std::string BinarySize(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0) return Printed("%" PRIu64 " GiB", bytes >> 30);
  return Printed("%" PRIu64 " MiB", bytes >> 20);
}

std::string FlushWord(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0) return Printed("%" PRIu64 "G", bytes >> 30);
  return Printed("%" PRIu64 "M", bytes >> 20);
}

// "sectors 100-115, 4000-4015 and 3 more".
std::string RangesText(const std::vector<SectorRange>& ranges) {
  std::string text = ranges.size() == 1 && ranges[0].count == 1 ? "sector " : "sectors ";
  for (std::size_t i = 0; i < ranges.size() && i < kRangesNamed; ++i) {
    if (i > 0) text += i + 1 == ranges.size() ? " and " : ", ";
    const SectorRange& r = ranges[i];
    text += r.count == 1 ? Printed("%" PRIu32, r.first) : Printed("%" PRIu32 "-%" PRIu64, r.first, r.End() - 1);
  }
  if (ranges.size() > kRangesNamed) text += Printed(" and %zu more", ranges.size() - kRangesNamed);
  return text;
}

std::string Places(std::size_t count) { return count == 1 ? "1 place" : Printed("%zu places", count); }

// What a lost sector gave back, the most frequent kind first.
std::string LossWords(const CapacityVerdict& verdict) {
  const struct {
    StampClass kind;
    const char* words;
  } kinds[] = {{StampClass::Zeros, "zeros"},
               {StampClass::Ones, "0xFF bytes"},
               {StampClass::Stale, "data left from before"},
               {StampClass::Garbage, "unrelated data"}};
  const char* most = nullptr;
  uint32_t count = 0;
  for (const auto& k : kinds) {
    if (verdict.Count(k.kind) > count) {
      count = verdict.Count(k.kind);
      most = k.words;
    }
  }
  return most == nullptr ? std::string() : Printed(" They read back as %s.", most);
}

// What a cache as large as the flush regions could still hide, and the run that rules it out.
std::string CacheNote(const CapacityVerdict& verdict, const std::string& target) {
  if (verdict.flushSectors == 0 || verdict.flushSectors >= verdict.cardSectors) return {};
  const uint64_t flush = Bytes(verdict.flushSectors);
  std::string text = Printed("\nA write cache in the card of %s or more (1/%" PRIu32
                             " of its size) could still hide lost writes from this check.",
                             BinarySize(flush).c_str(), verdict.cardSectors / verdict.flushSectors);
  const uint64_t suggested = std::max(kSuggestedFlushBytes, 4 * flush);
  if (!target.empty() && suggested < Bytes(verdict.cardSectors) / 4) {
    text += Printed(" To rule out caches smaller than %s, run: cardwright-cli check --flush %s %s",
                    BinarySize(suggested).c_str(), FlushWord(suggested).c_str(), ShellWord(target).c_str());
  }
  return text;
}

std::string FitAdvice(const CapacityVerdict& verdict, const std::string& target, const char* what) {
  if (target.empty() || verdict.usableSectors == 0) return {};
  return Printed("\nTo use the %s %s, format the card to that size (what it holds is lost): %s",
                 ShortSize(Bytes(verdict.usableSectors)).c_str(), what, FitCommand(target).c_str());
}

std::string FakeText(const CapacityVerdict& verdict, const std::string& target) {
  std::string text = Printed("This card is fake: it claims %s (%" PRIu32 " sectors) but only the first %s (%" PRIu32
                             " sectors) keep what is written.",
                             ShortSize(Bytes(verdict.cardSectors)).c_str(), verdict.cardSectors,
                             ShortSize(Bytes(verdict.usableSectors)).c_str(), verdict.usableSectors);
  if (verdict.moduloSectors != 0) {
    text += Printed("\nIts addresses wrap every %" PRIu32
                    " sectors (%s): data written beyond that overwrites data "
                    "written earlier.",
                    verdict.moduloSectors, ShortSize(Bytes(verdict.moduloSectors)).c_str());
  }
  if (verdict.firstBadSector < verdict.cardSectors) {
    text += Printed("\nWrites from sector %" PRIu32 " on are lost.", verdict.firstBadSector) + LossWords(verdict);
  }
  if (!verdict.usableExact) {
    text +=
        Printed(" The real size may be up to %s larger than shown.", BinarySize(Bytes(kGridSpacingSectors)).c_str());
  }
  if (!verdict.unreadable.empty())
    text += "\nSome sectors also failed to read: " + RangesText(verdict.unreadable) + ".";
  return text + FitAdvice(verdict, target, "it keeps");
}

std::string UnreadableText(const CapacityVerdict& verdict, const std::string& target) {
  std::string failures;
  if (!verdict.unreadable.empty()) {
    failures = Printed("reads failed in %s (%s)", Places(verdict.unreadable.size()).c_str(),
                       RangesText(verdict.unreadable).c_str());
  }
  if (!verdict.failedWrites.empty()) {
    if (!failures.empty()) failures += ", and ";
    failures += Printed("writes failed twice in %s (%s)", Places(verdict.failedWrites.size()).c_str(),
                        RangesText(verdict.failedWrites).c_str());
  }
  std::string text = Printed("The card is unreadable above sector %" PRIu32 " (%s): %s.", verdict.firstBadSector,
                             ShortSize(Bytes(verdict.firstBadSector)).c_str(), failures.c_str());
  const uint32_t misplaced = verdict.Count(StampClass::Alias) + verdict.Count(StampClass::Zeros) +
                             verdict.Count(StampClass::Ones) + verdict.Count(StampClass::Stale) +
                             verdict.Count(StampClass::Garbage);
  if (misplaced == 0) {
    text += " Nothing read back was lost or misplaced.";
  } else {
    text +=
        " Some places that could be read did not keep what was written, but with writes failing that says "
        "nothing sure about the card's size.";
  }
  text += Printed("\nThe first %s (%" PRIu32 " sectors) read and write back right.",
                  ShortSize(Bytes(verdict.usableSectors)).c_str(), verdict.usableSectors);
  return text + FitAdvice(verdict, target, "that read and write back right") + CacheNote(verdict, target);
}

const char* PhaseWords(CheckPhase phase) {
  switch (phase) {
    case CheckPhase::Saving:
      return "reading what the card holds";
    case CheckPhase::Stamps:
      return "writing stamps";
    case CheckPhase::Regions:
      return "writing the flush regions";
    case CheckPhase::Reads:
      return "reading the stamps back";
    case CheckPhase::Restore:
      break;
  }
  return "putting back what the card held";
}

}  // namespace

std::string CapacityVerdictText(const CapacityVerdict& verdict, const std::string& target) {
  switch (verdict.kind) {
    case CapacityVerdictKind::Genuine:
      return Printed("The card is genuine: every sample of its %s (%" PRIu32 " sectors) kept what was written.",
                     ShortSize(Bytes(verdict.cardSectors)).c_str(), verdict.cardSectors) +
             CacheNote(verdict, target);
    case CapacityVerdictKind::Fake:
      return FakeText(verdict, target);
    case CapacityVerdictKind::Unreadable:
      break;
  }
  return UnreadableText(verdict, target);
}

std::string CapacityCheckFailureText(int status) {
  switch (status) {
    case capacity_check::kCancelled:
      return "The capacity check was cancelled; there is no verdict.";
    case capacity_check::kCardTooSmall:
      return "The card is too small for a capacity check.";
    case capacity_check::kNoRandomness:
      return "The system gave no random numbers for the capacity check.";
    case capacity_check::kOutOfMemory:
      return "There is not enough memory for the capacity check.";
    case capacity_check::kNotSaved:
      return "What the card holds could not be kept, so the capacity check wrote nothing.";
    case format_result::kCardUnreadable:
      return "The card cannot be read.";
    case format_result::kWriteProtected:
    case kHostWriteProtected:
    case kHostWriteProtectedAlternate:
      return "The card is write-protected; the capacity check needs to write.";
    case format_result::kCardNotReady:
    case kHostCardGone:
      return "The card is no longer there.";
    case format_result::kCardMounted:
      return "A file system of the card is in use and stays mounted; nothing was written.";
    case format_result::kCardInUse:
      return "Another program is using the card; nothing was written.";
    case format_result::kFormatAborted:
      return "The capacity check was stopped; there is no verdict.";
    default:
      break;
  }
  return Printed("The capacity check failed (status 0x%x).", static_cast<unsigned>(status));
}

const char* CapacityVerdictName(CapacityVerdictKind kind) {
  switch (kind) {
    case CapacityVerdictKind::Genuine:
      return "genuine";
    case CapacityVerdictKind::Fake:
      return "fake";
    case CapacityVerdictKind::Unreadable:
      break;
  }
  return "unreadable";
}

std::string FittedFormatText(const CapacityVerdict& verdict, uint32_t fittedSectors) {
  return CapacityVerdictText(verdict) +
         Printed("\nThe card was laid out at %s (%" PRIu32 " sectors), the size it keeps, of the %s it claims.",
                 ShortSize(Bytes(fittedSectors)).c_str(), fittedSectors, ShortSize(Bytes(verdict.cardSectors)).c_str());
}

std::string FitCommand(const std::string& target) { return "cardwright-cli format --fit " + ShellWord(target); }

std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./:+,=@%-") == std::string::npos;
  if (plain && text[0] != '-') return text;
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // A word that starts with "-" would be read as an option: it goes after "--".
  return text[0] == '-' ? "-- " + quoted : quoted;
}

std::string CheckPhaseText(CheckPhase phase) { return std::string("Checking capacity: ") + PhaseWords(phase); }

std::string CapacityCheckProgressText(CheckPhase phase, uint64_t done, uint64_t total) {
  const uint64_t percent = total == 0 ? 100 : done * 100 / total;
  return Printed("%s %3" PRIu64 "%%", CheckPhaseText(phase).c_str(), percent);
}

std::string RestoreOutcomeText(const RestoreOutcome& outcome, const std::string& journal) {
  if (!outcome.ran) return {};
  if (outcome.verified && outcome.sectors == 0)
    return "The card holds what it held before the check: nothing needed putting back.";
  if (outcome.verified) {
    return Printed("What the card held where the check wrote (%s) was put back and reads back as it was.",
                   BinarySize(Bytes(outcome.sectors)).c_str());
  }
  std::string text = Printed("The restore could not be verified: %s do not read back what they held.",
                             RangesText(outcome.notRestored).c_str());
  if (!journal.empty()) {
    text += Printed("\nThe saved data stays in %s; to put it back, run: cardwright-cli check --restore %s",
                    journal.c_str(), ShellWord(journal).c_str());
  }
  return text;
}

std::string CheckQuestion(const std::string& drive, bool destructive) {
  if (destructive) {
    return "The capacity check writes test data over the card in " + drive +
           ": everything on it will be lost. Check it?";
  }
  return "The capacity check writes test data to the card in " + drive +
         " and puts back what it held at the end; keep the card in until it is done. Check it?";
}

std::string CheckLibraryMissingText() { return "the host library is not installed"; }

std::string CheckCardNotOpenedText(const std::string& drive) { return "cannot open the card in " + drive; }

std::string NoTerminalText(bool restore) {
  return std::string("not asking for confirmation without a terminal; pass --yes to ") +
         (restore ? "restore" : "check");
}

std::string CheckDeclinedText() { return "nothing was checked"; }

std::string CheckStoppedText(const std::string& signal) { return "stopped by " + signal + "; there is no verdict"; }

std::string RestoreQuestion(const std::string& journal, const std::string& drive) {
  return "Put back what the check kept in " + journal + " on the card in " + drive + "?";
}

std::string RestoreDeclinedText() { return "nothing was put back"; }

std::string JournalNotRemovedText(const std::string& journal, const std::string& reason) {
  return "cannot remove " + journal + ": " + reason;
}

std::string JournalNotWrittenText(const std::string& journal, const std::string& reason) {
  return "cannot keep what the card holds in " + journal + ": " + reason +
         "; nothing was written (--destructive checks without keeping it)";
}

std::string JournalOfferText(const std::string& journal) {
  return "An interrupted capacity check of this card left what it overwrote in " + journal + ". Put it back first?";
}

std::string JournalLeftText(const std::string& journal) {
  return "an interrupted capacity check of this card left what it overwrote in " + journal +
         "; to put it back, run: cardwright-cli check --restore " + ShellWord(journal);
}

std::string JournalRefusedText(const std::string& journal, const std::string& why) {
  return "cannot restore from " + journal + ": " + why;
}

std::string JournalOtherCardText(const std::string& card) {
  return "it was made for another card than the one in " + card;
}

std::string JournalNoTargetText() { return "the card it was made for is not there"; }

}  // namespace cardwright
