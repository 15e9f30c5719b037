#include "cardwright/cli/terminal_progress.h"

#include <cctype>

namespace cardwright::cli {

void TerminalProgress::ShowLine(ProgressLine line, const std::string& text) {
  if (!interactive_) {
    std::fprintf(out_, "%s\n", text.c_str());
  } else {
    if (openLine_ && *openLine_ != line) std::fputc('\n', out_);
    // Clear to the end of the row: a shorter text must not leave the tail of a longer one behind.
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    openLine_ = line;
  }
  std::fflush(out_);
}

void TerminalProgress::Finish() {
  if (openLine_) {
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  openLine_.reset();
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
