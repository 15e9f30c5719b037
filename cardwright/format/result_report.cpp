// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/result_report.h"

#include <cinttypes>
#include <cstdio>

#include "cardwright/format/format_result.h"
#include "cardwright/format/written_state.h"
#include "cardwright/resources/string_table.h"

namespace cardwright {
namespace {

constexpr uint32_t kFat32Type = 4;
constexpr uint32_t kExFatType = 8;
constexpr int kSuspendEvent = 4;

// value × scale ÷ divisor, cut toward zero, shown with as many decimals as scale has zeros.
std::string Decimal(uint64_t value, uint64_t divisor, uint64_t scale, const char* unit) {
  const uint64_t scaled = value * scale / divisor;
  char text[48];
  std::snprintf(text, sizeof text, " - Total space = %" PRIu64 ".%0*" PRIu64 " %s ", scaled / scale,
                scale == 10 ? 1 : 2, scaled % scale, unit);
  return text;
}

FormatMessage Message(const ResourceModule& texts, int id) {
  return FormatMessage{texts.LoadString(id), StyleOf(id), false, false};
}

// A mount point or a holder as the message shows it: control characters, which a card's label can put
// into the folder an automounter makes for it, show as octal escapes as in the mount table, so they
// reach no terminal as they are.
std::string ShownPath(const std::string& point) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  std::string shown;
  for (const char c : point) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < kFirstPrintable || byte == kDelete) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(byte));
      shown += escape;
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string Whole(uint64_t value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof text, " - Total space = %" PRIu64 " %s ", value, unit);
  return text;
}

}  // namespace

std::string TotalSpaceText(uint32_t sectors, bool longForm) {
  constexpr uint64_t kMb = 2048;          // sectors per MB
  constexpr uint64_t kGb = kMb * 1024;
  constexpr uint64_t kTb = kGb * 1024;
  const uint64_t s = sectors;
  if (longForm && s >= 2'147'483'648u) return Decimal(s, kTb, 100, "TB");
  if (longForm && s >= 209'715'200u) return Whole(s >> 21, "GB");
  if (s >= 20'971'520u) return Decimal(s, kGb, 10, "GB");
  if (s >= 2'097'152u) return Decimal(s, kGb, 100, "GB");
  if (s >= 204'800u) return Whole(s >> 11, "MB");
  if (s >= 20'480u) return Decimal(s, kMb, 10, "MB");
  if (s >= 2'048u) return Decimal(s, kMb, 100, "MB");
  return Whole(s >> 1, "KB");
}

// Texts here are built by appending: GCC 12 at -O3 takes an insert into a std::string, as in
// "(" + text, for an overlapping copy and warns (-Wrestrict) where there is none.
std::string GroupedDigits(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string ByteCountText(uint64_t bytes) {
  std::string text = "(";
  text += GroupedDigits(bytes);
  text += " Bytes)    \n";
  return text;
}

int EraseNoteId(const FormatOutcome& outcome) {
  const uint32_t notes = outcome.notes;
  if (outcome.overwriteResult == 0) {
    if (outcome.flashEraseResult == 0) {
      if (notes & kNoteOverwriteSkipped) return text::kBothErasesSkipped;
      if (notes & kNoteFlashEraseSkipped) return text::kFullFormatFlashSkipped;
      return text::kOverwriteAndFlashEraseFormat;
    }
    if (notes & kNoteOverwriteSkipped) return text::kOverwriteSkipped;
    if (notes & kNoteFlashEraseUnsupported) return text::kOverwriteFormatFlashUnsupported;
    return text::kOverwriteFormat;
  }
  if (outcome.flashEraseResult == -1) return 0;
  if (notes & kNoteFlashEraseSkipped) return text::kFlashEraseSkipped;
  if (notes & kNoteFlashEraseUnsupported) return text::kQuickFormatFlashUnsupported;
  return text::kFlashEraseFormat;
}

std::string ResultReport(const ResourceModule& texts, int result, uint32_t labelProblemFlags, const FormatOutcome& outcome) {
  const bool removeCard = result == format_result::kFormatDoneRemoveCard;
  std::string report = texts.LoadString(removeCard ? text::kFormatCompleteRemoveCard : text::kFormatComplete);
  if (labelProblemFlags != 0) report += texts.LoadString(text::kLabelInvalid);
  if (const int note = EraseNoteId(outcome); note != 0) report += texts.LoadString(note);
  return report + VolumeInformation(outcome, removeCard);
}

std::string VolumeInformation(const FormatOutcome& outcome, bool longForm) {
  const char* system = outcome.fileSystemType == kFat32Type   ? "FAT32"
                       : outcome.fileSystemType == kExFatType ? "exFAT"
                                                              : "FAT";
  std::string block = "\n\n Volume Information \n - File system : ";
  block += system;
  block += "\n";
  block += TotalSpaceText(outcome.totalSectors, longForm);
  block += ByteCountText(static_cast<uint64_t>(outcome.totalSectors) * 512);
  block += " - Cluster size = " + std::to_string(static_cast<int32_t>(outcome.clusterBytes)) + " Bytes";
  return block;
}

bool IsLastStepFault(int result) {
  return result == format_result::kLabelNotWritten || result == format_result::kHousekeepingNotReset ||
         result == format_result::kTableNotReread;
}

std::string LastStepFaultText(const ResourceModule& texts, int result, const FormatOutcome& outcome) {
  switch (result) {
    case format_result::kLabelNotWritten:
      return texts.LoadString(text::kFormattedLabelFailed) + LabelFailureReason(texts, outcome.labelWrite);
    case format_result::kHousekeepingNotReset:
      return texts.LoadString(text::kFormattedHousekeepingFailed) + CardFailureReason(texts, outcome.lastStepStatus);
    default:
      break;
  }
  return texts.LoadString(text::kFormattedTableNotReread);
}

int ResultMessageId(int result) {
  switch (result) {
    case format_result::kCardNotReady:
      return text::kCouldNotFormatReinsert;
    case format_result::kWriteRefused:
      return text::kWriteProtectedSwitch;
    case format_result::kLabelInvalid:
      return text::kLabelInvalid;
    case format_result::kOutOfMemory:
      return text::kOutOfMemory;
    case format_result::kCardUnreadable:
      return text::kCardNotSupported;
    case format_result::kWriteProtected:
      return text::kWriteProtected;
    case format_result::kCardMounted:
      return text::kCardStillMounted;
    case format_result::kCardInUse:
      return text::kCardInUse;
    case format_result::kCardChanged:
      return text::kCardChanged;
    default:
      return text::kCouldNotFormat;
  }
}

int InterruptionMessageId(int powerEvent) {
  return powerEvent == kSuspendEvent ? text::kSuspendDetected : text::kStandbyDetected;
}

MessageStyle StyleOf(int messageId) {
  const bool information = messageId == text::kWriteProtectedSwitch || messageId == text::kSuspendDetected ||
                           messageId == text::kStandbyDetected;
  return information ? MessageStyle::Information : MessageStyle::Error;
}

FormatMessage PreCheckMessage(const ResourceModule& texts, int result) { return Message(texts, ResultMessageId(result)); }

FormatMessage RunMessage(const ResourceModule& texts, int result, const RunFlags& flags, uint32_t labelProblemFlags, const FormatOutcome& outcome) {
  const bool complete = result == format_result::kFormatOk || result == format_result::kFormatDoneRemoveCard;
  // What the card holds follows every message of a run that did not complete.
  const auto withWritten = [&](FormatMessage message) {
    message.text += '\n';
    message.text += WrittenStateText(texts, outcome.written, flags.AbortRequested != 0);
    return message;
  };
  // A power event after the last step changed nothing on the card: the report tells the truth then.
  if (flags.AbortRequested != 0 && !complete) return withWritten(Message(texts, InterruptionMessageId(flags.PowerEvent)));
  if ((outcome.notes & kNotesEraseFailed) != 0) return Message(texts, text::kCouldNotFormatRemoveCard);
  if (result == format_result::kCardMounted) {
    FormatMessage message = Message(texts, text::kCardStillMounted);
    for (const std::string& point : outcome.mountsLeft) {
      message.text += '\n';  // appended, not "\n" + ...: see GroupedDigits
      message.text += ShownPath(point);
    }
    return withWritten(message);
  }
  if (result == format_result::kCardInUse && !outcome.holders.empty()) {
    FormatMessage message = Message(texts, text::kCardInUse);
    for (const std::string& holder : outcome.holders) {
      message.text += '\n';
      message.text += ShownPath(holder);
    }
    return withWritten(message);
  }
  if (IsLastStepFault(result)) {
    return FormatMessage{LastStepFaultText(texts, result, outcome) + VolumeInformation(outcome, true),
                         MessageStyle::Error, true, false};
  }
  if (!complete) return withWritten(Message(texts, ResultMessageId(result)));
  return FormatMessage{ResultReport(texts, result, labelProblemFlags, outcome), MessageStyle::Information, true, true};
}

}  // namespace cardwright
