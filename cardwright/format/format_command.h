// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "cardwright/device/format_options.h"
#include "cardwright/format/format_drive.h"
#include "cardwright/format/result_report.h"

namespace cardwright {

// What the Format command needs from the window that runs it (the main dialog, or the terminal).
class FormatPrompts {
 public:
  virtual ~FormatPrompts() = default;
  // Asks a question in the Question style; true only when the user chose OK.
  virtual bool Confirm(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& text, MessageStyle style) = 0;
  // While busy: the wait cursor shows and the window's controls take no input.
  virtual void SetBusy(bool busy) = 0;
};

// The questions asked before a format of `type`, in order: the quick-format warning first.
std::vector<int> ConfirmationIds(FormatType type);

// How a Format command ended.
enum class FormatCommandEnd {
  PreCheckFailed,  // the drive check refused; one message, nothing written
  Declined,        // a question was not answered with OK; no message
  NotReady,        // the drive had no medium when asked; one message
  Ran,             // a format ran and its message was shown
};

struct FormatCommandResult {
  FormatCommandEnd end = FormatCommandEnd::Declined;
  int result = 0;          // the drive check's or the run's result
  bool formatted = false;  // the card holds its new volume
  bool complete = false;   // and every step of the run succeeded: the completion report was shown
  FormatOutcome outcome;   // what the run reported, when one ran
};

// The Format command: checks the drive and the label, asks, formats (the label and the FAT32
// housekeeping are part of the run) and shows one message. `driveText` is the drive list's text
// ("E:"); `label` the label box's.
FormatCommandResult OnFormat(FormatParts& parts, FormatPrompts& prompts, const std::string& driveText,
                             const std::u16string& label, const FormatOptions& options);

}  // namespace cardwright
