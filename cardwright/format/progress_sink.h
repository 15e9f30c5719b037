// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/engine/format_progress.h"
#include "cardwright/format/run_state.h"
#include "cardwright/resources/resource_module.h"

namespace cardwright {

// The three lines of the progress window, by control id, in the order a run reaches them.
enum class ProgressLine : int { Format = 1027, Overwrite = 1028, FlashErase = 1029 };

// The texts a progress window opens with.
struct ProgressTexts {
  std::string cancelButton;
  std::string notice;
  std::string overwrite;
  std::string flashErase;
  std::string format;
};

// The progress window of a format run, and the point where long operations let the program's
// events run. Handlers that run inside PumpMessages only set the run flags.
class ProgressSink : public FormatProgress {
 public:
  ProgressSink(RunState& run, const ResourceModule& texts) : run_(run), texts_(texts) {}

  RunState& Run() { return run_; }
  RunFlags& Flags() { return run_.flags; }
  // Where every progress text comes from: the program's resource module.
  const ResourceModule& Texts() const { return texts_; }

  // Creates the window with its texts and draws it at once.
  virtual void Create(const ProgressTexts& texts) = 0;
  // Destroys the window; nothing is shown until the next Create.
  virtual void Close() = 0;
  // Sets one line, without letting events run; a window draws it in the pump that follows.
  virtual void SetLineText(ProgressLine line, const std::string& text) = 0;
  // Handles every event that is waiting, then returns; never waits for one.
  virtual void PumpMessages() = 0;

  // Every progress text goes through here: the line is set, then events (its drawing among them) get
  // their turn.
  void ShowLine(ProgressLine line, const std::string& text);

  // The format line: writePosition (the next sector to be written) as a share of dataAreaStart, the
  // sector where the data area begins. Shown only while FormatProgressEnabled is set, and only when
  // the whole-number percentage changes, so a chunk-by-chunk writer does not repaint on every write.
  void ReportFormatProgress(uint32_t writePosition, uint32_t dataAreaStart) override;

 private:
  RunState& run_;
  const ResourceModule& texts_;
};

}  // namespace cardwright
