// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/written_state.h"

#include "cardwright/device/host_status.h"
#include "cardwright/format/result_report.h"
#include "cardwright/resources/string_table.h"

namespace cardwright {
namespace {

std::string WithSector(std::string text, uint64_t sector) {
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, GroupedDigits(sector));
  return text;
}

}  // namespace

std::string WrittenStateText(const ResourceModule& texts, const WriteRecord& written, bool stopped) {
  if (!written.Wrote()) return texts.LoadString(text::kNothingWritten);
  // A stop in the steps after the file system leaves the file system whole.
  if (stopped && written.LastPhase() == WritePhase::Label) {
    return texts.LoadString(text::kFormattedLabelFailed) + texts.LoadString(text::kReasonStopped);
  }
  if (stopped && written.LastPhase() == WritePhase::Housekeeping) {
    return texts.LoadString(text::kFormattedHousekeepingFailed) + texts.LoadString(text::kReasonStopped);
  }
  // Otherwise the step that reached furthest tells how much of the card changed.
  const uint64_t highest = written.EndSector() - 1;
  switch (written.FurthestPhase()) {
    case WritePhase::CapacityCheck:
      return WithSector(texts.LoadString(text::kWrittenByCapacityCheck), highest);
    case WritePhase::Overwrite:
      return WithSector(texts.LoadString(text::kWrittenByOverwrite), highest);
    case WritePhase::FlashErase:
      return WithSector(texts.LoadString(text::kWrittenByFlashErase), highest);
    case WritePhase::Label:
    case WritePhase::Housekeeping:
    case WritePhase::FileSystem:
    case WritePhase::None:
      break;
  }
  return WithSector(texts.LoadString(text::kWrittenByFormat), highest);
}

std::string LabelFailureReason(const ResourceModule& texts, const LabelWriteResult& result) {
  switch (result.outcome) {
    case LabelWrite::RootFull:
      return texts.LoadString(text::kReasonRootFull);
    case LabelWrite::UnknownVolume:
    case LabelWrite::OutsideVolume:
      return texts.LoadString(text::kReasonUnknownVolume);
    case LabelWrite::ReadFailed:
    case LabelWrite::WriteFailed:
    case LabelWrite::Written:
      break;
  }
  return CardFailureReason(texts, result.cardStatus);
}

std::string CardFailureReason(const ResourceModule& texts, int cardStatus) {
  if (cardStatus == kHostCardGone) return texts.LoadString(text::kReasonCardRemoved);
  if (cardStatus == kHostInterrupted) return texts.LoadString(text::kReasonStopped);
  return texts.LoadString(text::kReasonCardFailed);
}

}  // namespace cardwright
