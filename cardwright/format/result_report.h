// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/format/format_outcome.h"
#include "cardwright/format/message_style.h"
#include "cardwright/resources/resource_module.h"
#include "cardwright/format/run_state.h"

namespace cardwright {

// The one message box that ends a Format command.
struct FormatMessage {
  std::string text;
  MessageStyle style = MessageStyle::Error;
  bool formatted = false;  // the card holds its new volume
  bool complete = false;   // and every step of the run succeeded: the completion report
};

// The completion report of a format run that returned 0 or 3: the first line, the label note, the
// erase note and the volume information block.
std::string ResultReport(const ResourceModule& texts, int result, uint32_t labelProblemFlags, const FormatOutcome& outcome);

// The "Volume Information" block of a formatted card; the long form has whole gigabytes and terabytes.
std::string VolumeInformation(const FormatOutcome& outcome, bool longForm);

// A run that formatted the card but failed a step after the writes (label, FAT32 housekeeping, the
// system's reading of the new table).
bool IsLastStepFault(int result);
// What such a run tells: that the card was formatted, which step failed and why.
std::string LastStepFaultText(const ResourceModule& texts, int result, const FormatOutcome& outcome);

// The text id of the erase note the outcome calls for, or 0 for none.
int EraseNoteId(const FormatOutcome& outcome);

// " - Total space = ... " for a volume of `sectors`; the long form (after result 3) also has whole
// gigabytes and terabytes. Decimals are cut, never rounded up.
std::string TotalSpaceText(uint32_t sectors, bool longForm);

// 1234567 -> "1,234,567": every group of three digits separated.
std::string GroupedDigits(uint64_t value);

// "(1,000,000,000 Bytes)    \n": the byte count in groups of three digits.
std::string ByteCountText(uint64_t bytes);

// The message a result shows when it is an error (a run result of 3 shows the report instead; a
// pre-check result of 3 shows this).
int ResultMessageId(int result);

// The message shown after a run that a suspend or standby interrupted.
int InterruptionMessageId(int powerEvent);

// Information for the write-protect switch and interruptions, an error for every other message.
MessageStyle StyleOf(int messageId);

// The message for a failed pre-check.
FormatMessage PreCheckMessage(const ResourceModule& texts, int result);

// The message after a format run, decided in this order: an interruption of a run that did not
// complete, a failed erase, a card still mounted (with the mount points), a failed last step (with
// the volume information), another result that is not 0 or 3, else the completion report (3 with the
// long size table). Every message of a run that did not format the card ends with what the card
// holds, from the run's record of its writes.
FormatMessage RunMessage(const ResourceModule& texts, int result, const RunFlags& flags, uint32_t labelProblemFlags, const FormatOutcome& outcome);

}  // namespace cardwright
