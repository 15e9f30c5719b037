// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/terminal_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>

namespace cardwright::cli {
namespace {

constexpr int kOverwriteRow = 0;
constexpr int kFlashEraseRow = 1;
constexpr int kFormatRow = 2;

int RowOf(ProgressLine line) {
  switch (line) {
    case ProgressLine::Overwrite:
      return kOverwriteRow;
    case ProgressLine::FlashErase:
      return kFlashEraseRow;
    case ProgressLine::Format:
      break;
  }
  return kFormatRow;
}

// Rows below the line's own row, counted from the row under the last line, where the cursor waits.
int RowsUp(int row) { return 3 - row; }

// The percentage a progress text shows ("OverWrite ERASE  42% [...]"), or -1.
int PercentOf(const std::string& text) {
  const std::size_t sign = text.find('%');
  if (sign == std::string::npos) return -1;
  std::size_t first = sign;
  while (first > 0 && std::isdigit(static_cast<unsigned char>(text[first - 1])) != 0) --first;
  return first == sign ? -1 : std::stoi(text.substr(first, sign - first));
}

// A line's text without its figures: what changes when the line's state does ("CANCEL").
std::string WordsOf(const std::string& text) {
  std::string words;
  for (const char c : text.substr(0, text.find('['))) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0 && c != '%' && c != ' ') words += c;
  }
  return words;
}

}  // namespace

void TerminalProgress::Create(const ProgressTexts& texts) {
  open_ = true;
  for (LineState& line : lines_) line = LineState{};
  if (style_ == ProgressStyle::Silent) return;
  std::fprintf(out_, "%s\n%s\n%s\n%s\n", texts.notice.c_str(), texts.overwrite.c_str(), texts.flashErase.c_str(),
               texts.format.c_str());
  std::fflush(out_);
}

void TerminalProgress::Close() { open_ = false; }

void TerminalProgress::SetLineText(ProgressLine line, const std::string& text) {
  if (!open_) return;
  const int row = RowOf(line);
  LineState& state = lines_[row];
  switch (style_) {
    case ProgressStyle::Silent:
      return;
    case ProgressStyle::Terminal:
      // Up to the line's row, rewrite it (clearing a longer text's tail), and back below the lines.
      std::fprintf(out_, "\033[%dA\r%s\033[K\033[%dB\r", RowsUp(row), text.c_str(), RowsUp(row));
      break;
    case ProgressStyle::Log: {
      // A log gets a line when the state changes or the percentage reaches a new quarter, not one
      // for every percent or chunk.
      const std::string words = WordsOf(text);
      const int quarter = PercentOf(text) / 25;
      if (words == state.words && quarter == state.quarter) return;
      state.words = words;
      state.quarter = quarter;
      std::fprintf(out_, "%s\n", text.c_str());
      break;
    }
  }
  std::fflush(out_);
}

void TerminalProgress::PumpMessages() { ApplyCtrlC(ctrlC_.Count(), Flags()); }

void PrintError(std::FILE* err, const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start) std::fprintf(err, "cardwright-cli: %s\n", text.substr(start, end - start).c_str());
    start = end + 1;
  }
}

PercentLine::PercentLine(std::FILE* err, const CtrlCWatch& ctrlC, RunFlags& flags, uint64_t logStep)
    : err_(err), interactive_(err != nullptr && ::isatty(::fileno(err)) != 0), ctrlC_(ctrlC), flags_(flags),
      logStep_(logStep) {}

void PercentLine::Show(const std::string& what, uint64_t done, uint64_t total) {
  ApplyCtrlC(ctrlC_.Count(), flags_);
  if (err_ == nullptr) return;
  const uint64_t percent = total == 0 ? 100 : done * 100 / total;
  if ((what == what_ && percent == shown_) || (!interactive_ && percent % logStep_ != 0)) return;
  what_ = what;
  shown_ = percent;
  if (interactive_) {
    // The rest of the row is cleared, for a shorter text after a longer one.
    std::fprintf(err_, "\rcardwright-cli: %s: %3" PRIu64 "%%\033[K", what.c_str(), percent);
  } else {
    std::fprintf(err_, "cardwright-cli: %s: %3" PRIu64 "%%\n", what.c_str(), percent);
  }
  std::fflush(err_);
}

void PercentLine::End() {
  if (interactive_ && shown_ != kNone) std::fputc('\n', err_);
}

bool AskYesNo(const std::string& question, std::FILE* in, std::FILE* out) {
  std::fprintf(out, "%s [y/N] ", question.c_str());
  std::fflush(out);
  std::string answer;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    answer.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front()))) answer.erase(0, 1);
  return answer == "y" || answer == "yes";
}

}  // namespace cardwright::cli
