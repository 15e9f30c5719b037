// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_report.h"

#include <cinttypes>
#include <cstdio>

#include "cardwright/device/host_status.h"
#include "cardwright/format/format_result.h"

namespace cardwright {
namespace {

std::string Printed(const char* format, auto... values) {
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

uint64_t Bytes(uint32_t sectors) { return uint64_t{sectors} * kSectorBytes; }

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

std::string FakeText(const CapacityVerdict& verdict) {
  std::string text = Printed("This card is fake: it claims %s (%" PRIu32 " sectors) but only the first %s (%" PRIu32
                             " sectors) keep what is written.",
                             MakerSize(Bytes(verdict.cardSectors)).c_str(), verdict.cardSectors,
                             MakerSize(Bytes(verdict.usableSectors)).c_str(), verdict.usableSectors);
  if (verdict.moduloSectors != 0) {
    text += Printed("\nIts addresses wrap every %" PRIu32 " sectors (%s): data written beyond that overwrites data "
                    "written earlier.",
                    verdict.moduloSectors, MakerSize(Bytes(verdict.moduloSectors)).c_str());
  }
  if (verdict.firstBadSector < verdict.cardSectors) {
    text += Printed("\nWrites from sector %" PRIu32 " on are lost.", verdict.firstBadSector) + LossWords(verdict);
    if (verdict.moduloSectors == 0) text += " The real size may be up to 64 MiB larger than shown.";
  }
  if (!verdict.unreadable.empty()) text += "\nSome sectors also failed to read.";
  return text;
}

}  // namespace

std::string MakerSize(uint64_t bytes) {
  const struct {
    uint64_t unit;
    const char* name;
  } units[] = {{1'000'000'000'000, "TB"}, {1'000'000'000, "GB"}, {1'000'000, "MB"}, {1'000, "kB"}};
  for (const auto& u : units) {
    if (bytes >= u.unit) {
      // Cut, never rounded up: a card is not promised more than it has.
      const uint64_t tenths = bytes * 10 / u.unit;
      return Printed("%" PRIu64 ".%" PRIu64 " %s", tenths / 10, tenths % 10, u.name);
    }
  }
  return Printed("%" PRIu64 " bytes", bytes);
}

std::string CapacityVerdictText(const CapacityVerdict& verdict) {
  switch (verdict.kind) {
    case CapacityVerdictKind::Genuine:
      return Printed("The card is genuine: every sample of its %s (%" PRIu32 " sectors) kept what was written.",
                     MakerSize(Bytes(verdict.cardSectors)).c_str(), verdict.cardSectors);
    case CapacityVerdictKind::Fake:
      return FakeText(verdict);
    case CapacityVerdictKind::Unreadable:
      break;
  }
  const SectorRange& first = verdict.unreadable.front();
  return Printed("The card failed to read or write in %zu places, the first at sector %" PRIu32 " (%" PRIu32
                 " sectors). Nothing read back was lost or misplaced; the first %s (%" PRIu32
                 " sectors) read back correctly.",
                 verdict.unreadable.size(), first.first, first.count, MakerSize(Bytes(verdict.usableSectors)).c_str(),
                 verdict.usableSectors);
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

}  // namespace cardwright
