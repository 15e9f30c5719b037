#include "cardwright/cli/terminal_progress.h"

#include <cctype>

namespace cardwright::cli {
namespace {

// Rows below the line's own row, counted from the row under the last line, where the cursor waits.
int RowsUp(ProgressLine line) {
  switch (line) {
    case ProgressLine::Overwrite:
      return 3;
    case ProgressLine::FlashErase:
      return 2;
    case ProgressLine::Format:
      break;
  }
  return 1;
}

// An erase line's text without its sector figures: the part whose change is worth a line in a log.
std::string WithoutFigures(const std::string& text) { return text.substr(0, text.find('[')); }

}  // namespace

void TerminalProgress::Create(const ProgressTexts& texts) {
  std::fprintf(out_, "%s\n%s\n%s\n%s\n", texts.notice.c_str(), texts.overwrite.c_str(), texts.flashErase.c_str(),
               texts.format.c_str());
  std::fflush(out_);
  open_ = true;
  for (std::string& written : written_) written.clear();
}

void TerminalProgress::Close() { open_ = false; }

void TerminalProgress::SetLineText(ProgressLine line, const std::string& text) {
  if (!open_) return;
  if (interactive_) {
    // Up to the line's row, rewrite it (clearing a longer text's tail), and back below the lines.
    const int up = RowsUp(line);
    std::fprintf(out_, "\033[%dA\r%s\033[K\033[%dB\r", up, text.c_str(), up);
  } else {
    // A log gets a line when the percentage or the state changes, not one for every chunk written.
    std::string& written = written_[3 - RowsUp(line)];
    const std::string head = WithoutFigures(text);
    if (head == written) return;
    written = head;
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

void TerminalProgress::PumpMessages() { ApplyCtrlC(ctrlC_.Count(), Flags()); }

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
