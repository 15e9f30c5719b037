// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/batch_view.h"

#include <algorithm>
#include <array>
#include <string>

#include "cardwright/cli/batch_feed.h"
#include "cardwright/cli/terminal_progress.h"

namespace cardwright::cli {
namespace {

// Shows a batch's cards in one of four styles, and sums them up at the end. The view only refers
// to the caller's cards, so each redraw shows the state they have reached by then. The event
// methods write a JSON object or a log line where the style has one, then call Draw, which
// rewrites the block of card lines on a terminal and merely flushes otherwise. Finish comes last,
// with the table, the summary object or the errors.
constexpr double kBytesPerMegabyte = 1e6;

const char* PhaseName(int row) {
  constexpr std::array<const char*, 3> kPhases = {"overwrite", "flashErase", "format"};
  // A row outside the table gives null, which Progressed passes on as a JSON null.
  return row >= 0 && row < static_cast<int>(kPhases.size()) ? kPhases[static_cast<std::size_t>(row)] : nullptr;
}

double Seconds(BatchCard::Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// "  19.8 MB/s  0:12 left": the overwrite's speed, and the phase's time left from its pace so far.
std::string Pace(const BatchCard& card) {
  const double elapsed = Seconds(BatchCard::Clock::now() - card.phaseBegun);
  // Counted from the phase's first percent, so a phase that began at 10 and stands at 30 has done
  // 20.
  const int done = card.percent - card.phaseFirstPercent;
  // Without an advance or elapsed time there is no pace to reckon from, and both are divisors
  // below.
  if (done <= 0 || elapsed <= 0 || card.percent >= 100) return {};
  char text[64] = "";
  std::string pace;
  if (card.row == 0) {
    // Only the overwrite has a speed: 20 percent of 32 GB is 6.4 GB, which over 320 seconds shows
    // as 20.0 MB/s.
    const double bytes = static_cast<double>(card.facts.bytes) * done / 100;
    std::snprintf(text, sizeof text, "  %.1f MB/s", bytes / elapsed / kBytesPerMegabyte);
    pace = text;
  }
  // With 20 percent done in 10 seconds and the card at 30, the other 70 take 10 * 70 / 20 = 35
  // seconds, shown as 0:35.
  const auto left = static_cast<long long>(elapsed * (100 - card.percent) / done);
  std::snprintf(text, sizeof text, "  %lld:%02lld left", left / 60, left % 60);
  return pace + text;
}

std::string Line(const BatchCard& card) {
  std::string line = card.drive + "  " + card.facts.path + "  ";
  switch (card.state) {
    case CardRunState::Waiting:
      return line + "waiting";
    case CardRunState::Running:
      return line + (card.text.empty() ? "running" : card.text + Pace(card));
    case CardRunState::Ended:
      break;
  }
  line += card.result;
  if (!card.serial.empty()) line += "  " + card.serial;
  return line;
}

// The ordered JSON type keeps insertion order, so these three keys lead every card event, and what
// the caller adds follows them.
nlohmann::ordered_json Event(const char* event, const BatchCard& card) {
  return {{"event", event}, {"drive", card.drive}, {"device", card.facts.path}};
}

void PrintTable(std::FILE* out, const std::vector<BatchCard>& cards) {
  // The headings are a row like the others, so they count towards the column widths.
  std::vector<std::array<std::string, 5>> rows = {{"CARD", "RESULT", "TIME", "SERIAL", "MESSAGE"}};
  for (const BatchCard& card : cards) {
    // Only a message's first line goes into the table; without a line break, find returns npos and
    // substr keeps the whole text.
    rows.push_back({card.drive + " " + card.facts.path, card.result, RunTime(card),
                    card.serial.empty() ? "-" : card.serial, card.message.substr(0, card.message.find('\n'))});
  }
  std::array<std::size_t, 4> widths{};
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    // Pads to the widest cell plus two: CARD over a cell of 12 characters gets 10 spaces. The
    // message is the last column and needs no padding.
    for (std::size_t i = 0; i < widths.size(); ++i) line += row[i] + std::string(widths[i] - row[i].size() + 2, ' ');
    std::fprintf(out, "%s%s\n", line.c_str(), row[4].c_str());
  }
}

}  // namespace

void BatchView::Started(const BatchCard& card) {
  if (style_ == BatchStyle::Json) {
    std::fprintf(out_, "%s\n", Event("start", card).dump().c_str());
  } else if (style_ == BatchStyle::Log) {
    std::fprintf(out_, "%s: started\n", (card.drive + " " + card.facts.path).c_str());
  }
  Draw();
}

void BatchView::Progressed(const BatchCard& card, bool newPhase) {
  if (style_ == BatchStyle::Json) {
    nlohmann::ordered_json event = Event("progress", card);
    const char* phase = PhaseName(card.row);
    // The explicit JSON type gives both branches a common type, so that nullptr becomes a JSON
    // null.
    event["phase"] = phase != nullptr ? nlohmann::ordered_json(phase) : nullptr;
    event["percent"] = card.percent >= 0 ? nlohmann::ordered_json(card.percent) : nullptr;
    event["text"] = card.text;
    std::fprintf(out_, "%s\n", event.dump().c_str());
  } else if (style_ == BatchStyle::Log && newPhase) {
    // Written only for a new phase, so a log does not get a line for every percent.
    std::fprintf(out_, "%s: %s\n", (card.drive + " " + card.facts.path).c_str(), card.text.c_str());
  }
  Draw();
}

void BatchView::Ended(const BatchCard& card) {
  if (style_ == BatchStyle::Json) {
    nlohmann::ordered_json event = Event("end", card);
    event["result"] = card.result;
    event["status"] = card.status;
    event["message"] = card.message;
    // A card that never started has no run time, so its seconds are null, not 0.
    event["seconds"] = card.started ? nlohmann::ordered_json(Seconds(card.ended - card.begun)) : nullptr;
    event["serial"] = card.serial.empty() ? nullptr : nlohmann::ordered_json(card.serial);
    event["outcome"] = card.outcome;
    std::fprintf(out_, "%s\n", event.dump().c_str());
  } else if (style_ == BatchStyle::Log) {
    std::fprintf(out_, "%s: %s%s\n", (card.drive + " " + card.facts.path).c_str(), card.result.c_str(),
                 bell_ ? "\a" : "");
  }
  Draw();
}

void BatchView::Stopping(const BatchCard& card, const char* signalName) {
  if (style_ == BatchStyle::Json) {
    nlohmann::ordered_json event = Event("stop", card);
    event["signal"] = signalName;
    std::fprintf(out_, "%s\n", event.dump().c_str());
  } else if (style_ == BatchStyle::Log) {
    std::fprintf(out_, "%s: stopping (%s)\n", (card.drive + " " + card.facts.path).c_str(), signalName);
  }
  Draw();
}

void BatchView::Tick() { Draw(); }

void BatchView::Draw() {
  // The other styles have nothing to redraw, but the flush lets a reader of a pipe follow the
  // events as they happen.
  if (style_ != BatchStyle::Terminal) {
    std::fflush(out_);
    return;
  }
  // Back up over the lines drawn last, and rewrite each (clearing a longer text's tail).
  if (drawn_) std::fprintf(out_, "\033[%zuA", cards_.size());
  for (const BatchCard& card : cards_) std::fprintf(out_, "\r%s\033[K\n", Line(card).c_str());
  // The first draw must not move up, or it would overwrite what stands above the block. Later ones
  // move up one line per card, so the number of cards must not change between draws.
  drawn_ = true;
  std::fflush(out_);
}

void BatchView::Finish(int exitStatus) {
  switch (style_) {
    case BatchStyle::Json: {
      nlohmann::ordered_json results = nlohmann::ordered_json::object();
      // A result not seen before counts from 0, so the object lists each result with its number of
      // cards, in order of first appearance.
      for (const BatchCard& card : cards_) results[card.result] = results.value(card.result, 0) + 1;
      const nlohmann::ordered_json summary = {
          {"event", "summary"},
          {"cards", cards_.size()},
          {"results", results},
          {"exitStatus", exitStatus},
      };
      std::fprintf(out_, "%s\n", summary.dump().c_str());
      break;
    }
    case BatchStyle::Terminal:
    case BatchStyle::Log:
      std::fputc('\n', out_);
      PrintTable(out_, cards_);
      break;
    case BatchStyle::Quiet:
      for (const BatchCard& card : cards_) {
        // A quiet batch leaves the output stream empty; cards with status 0 are not mentioned at
        // all.
        if (card.status != 0) PrintError(err_, card.drive + " " + card.facts.path + ": " + card.message);
      }
      break;
  }
  std::fflush(out_);
}

}  // namespace cardwright::cli
