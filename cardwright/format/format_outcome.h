// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardwright/device/write_record.h"
#include "cardwright/engine/label_rewrite.h"
#include "cardwright/format/capacity_check.h"

namespace cardwright {

// Non-fatal outcomes of the erase phase; each one adds a note to the completion report.
inline constexpr uint32_t kNoteOverwriteFailed = 0x01;
inline constexpr uint32_t kNoteOverwriteSkipped = 0x04;
inline constexpr uint32_t kNoteFlashEraseFailed = 0x10;
inline constexpr uint32_t kNoteFlashEraseUnsupported = 0x20;
inline constexpr uint32_t kNoteFlashEraseSkipped = 0x40;
// An erase that failed part-way: the card was formatted, but the user is told it could not be.
inline constexpr uint32_t kNotesEraseFailed = kNoteOverwriteFailed | kNoteFlashEraseFailed;

// What one format run hands to the command that reports it.
struct FormatOutcome {
  int overwriteResult = -1;   // -1 when the format type has no overwrite erase
  int flashEraseResult = -1;  // -1 when no flash erase was attempted
  uint32_t notes = 0;
  uint32_t totalSectors = 0;  // data area of the new volume
  uint32_t clusterBytes = 0;
  uint32_t fileSystemType = 0;  // FileSystemKind as a number: 1, 2, 4 or 8
  std::vector<std::string> mountsLeft;  // with kCardMounted: the file systems that would not unmount
  std::vector<std::string> holders;     // with kCardInUse: what else holds the card, where it is known
  int capacityCheckStatus = -1;  // -1 when no capacity check ran, else what it returned
  CapacityCheckResult capacityCheck;
  uint32_t fittedSectors = 0;     // the size a card that keeps less than it claims was laid out at; 0: not
  LabelWriteResult labelWrite;    // with kLabelNotWritten: why
  int lastStepStatus = 0;         // the card's status of a last step that failed (housekeeping, flush)
  WriteRecord written;            // what the run asked the card to write, for every message after it
};

}  // namespace cardwright
