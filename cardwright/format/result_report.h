#pragma once

#include <cstdint>
#include <string>

#include "cardwright/format/format_outcome.h"

namespace cardwright {

// Results of a format run that the report distinguishes.
inline constexpr int kResultFormatted = 0;
inline constexpr int kResultFormattedRemoveCard = 3;

// The completion report of a format run that returned 0 or 3: the first line, the label note, the
// erase note and the volume information block.
std::string ResultReport(int result, uint32_t labelProblemFlags, const FormatOutcome& outcome);

// The text id of the erase note the outcome calls for, or 0 for none.
int EraseNoteId(const FormatOutcome& outcome);

// " - Total space = ... " for a volume of `sectors`; the long form (after result 3) also has whole
// gigabytes and terabytes. Decimals are cut, never rounded up.
std::string TotalSpaceText(uint32_t sectors, bool longForm);

// "(1,000,000,000 Bytes)    \n": the byte count in groups of three digits.
std::string ByteCountText(uint64_t bytes);

// The message a result shows when it is an error (a run result of 3 shows the report instead; a
// pre-check result of 3 shows this).
int ResultMessageId(int result);

// The message shown after a run that a suspend or standby interrupted.
int InterruptionMessageId(int powerEvent);

}  // namespace cardwright
