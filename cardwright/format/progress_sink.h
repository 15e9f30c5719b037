#pragma once

#include <cstdint>
#include <string>

namespace cardwright {

// Flags a format run reads at its test points. Handlers that run while progress is being shown only
// set them: Cancel sets CancelRequested, a suspend or standby sets AbortRequested and PowerEvent.
struct RunFlags {
  int CancelRequested = 0;
  int AbortRequested = 0;
  int PowerEvent = 0;             // 4 suspend or hibernation, 5 standby
  int FormatProgressEnabled = 0;  // 1 only while the final format pass runs
};

// The three lines of the progress window, by control id.
enum class ProgressLine : int { Format = 1027, Overwrite = 1028, FlashErase = 1029 };

// Where long operations report to. The owner (the progress dialog, or the command line) shows the
// lines; ShowLine is also the point where it lets its event loop run, so flags may change inside it.
class ProgressSink {
 public:
  explicit ProgressSink(RunFlags& flags) : flags_(flags) {}
  virtual ~ProgressSink() = default;

  RunFlags& Flags() { return flags_; }

  // The format line: writePosition (the next sector to be written) as a share of dataAreaStart, the
  // sector where the data area begins. Shown only while FormatProgressEnabled is set, and only when
  // the whole-number percentage changes, so a chunk-by-chunk writer does not repaint on every write.
  void ReportFormatProgress(uint32_t writePosition, uint32_t dataAreaStart);

  // The word in front of the format percentage; the owner sets it from its string table.
  void SetFormatLabel(std::string label) { formatLabel_ = std::move(label); }

  virtual void ShowLine(ProgressLine line, const std::string& text) = 0;

 private:
  RunFlags& flags_;
  uint64_t lastFormatPercent_ = 0;  // kept from one run to the next, as the window shows it
  std::string formatLabel_ = "Format";
};

}  // namespace cardwright
