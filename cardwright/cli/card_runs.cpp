// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/batch_feed.h"
#include "cardwright/format/written_state.h"

namespace cardwright::cli {
namespace {

// How often the terminal's lines are redrawn while no record comes.
constexpr int kRedrawMilliseconds = 250;

// An exit status from here up is 128 + the signal that stopped the run.
constexpr int kFirstSignalStatus = 128;

// A card process's streams, as CardRuns keeps them.
constexpr std::size_t kStreams = CardRuns::kStreams;
constexpr std::size_t kOutStream = 0;
constexpr std::size_t kErrStream = 1;
constexpr std::size_t kFeedStream = 2;

// The child's side: the card as the one target of the command, its streams into the pipes. Stops
// reach it from the batch alone: the batch forwards each, and the run counts it while it works on the
// card (outside that, a stop has nothing to interrupt). It never ends with its outcome untold.
[[noreturn]] void RunCard(const BatchCommand& command, const std::string& drive,
                          std::array<std::array<int, 2>, kStreams>& pipes) {
  ::setpgid(0, 0);
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGTERM, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  ::dup2(pipes[kOutStream][1], STDOUT_FILENO);
  ::dup2(pipes[kErrStream][1], STDERR_FILENO);
  for (const auto& pipe : pipes) ::close(pipe[0]);
  std::FILE* feed = ::fdopen(pipes[kFeedStream][1], "w");
  std::FILE* nothing = std::fopen("/dev/null", "r");
  int status = kExitRefused;
  if (feed == nullptr || nothing == nullptr) {
    std::fprintf(stderr, "cardwright-cli: %s\n", std::strerror(errno));
  } else {
    try {
      status = command.runOne(drive, nothing, feed);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cardwright-cli: %s\n", e.what());
    }
  }
  std::fflush(nullptr);
  // Nothing of the batch's own (its drive letters above all) is the child's to undo.
  ::_exit(status);
}

void TakeRecord(BatchCard& card, const FeedRecord& record, BatchView& view) {
  switch (record.kind) {
    case FeedKind::Serial:
      card.serial = record.text;
      return;
    case FeedKind::Message:
      card.message = record.text;
      return;
    case FeedKind::Progress:
      break;
  }
  const bool newPhase = record.row != card.row || (record.percent < 0) != (card.percent < 0);
  if (record.row != card.row) {
    card.phaseBegun = BatchCard::Clock::now();
    card.phaseFirstPercent = std::max(record.percent, 0);
  }
  card.row = record.row;
  card.percent = record.percent;
  card.text = record.text;
  view.Progressed(card, newPhase);
}

// Reads what one stream has; false at its end.
bool ReadStream(int fd, std::string& text) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  text.append(buffer, static_cast<std::size_t>(got));
  return true;
}

void TakeFeedLines(BatchCard& card, std::string& pending, BatchView& view) {
  for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    if (const std::optional<FeedRecord> record = ReadFeedRecord(pending.substr(0, end))) {
      TakeRecord(card, *record, view);
    }
    pending.erase(0, end + 1);
  }
}

// What the run said on its error stream, without the program's name: its messages, not its percentages
// or the notice that it is stopping.
std::string ErrorText(const std::string& stream) {
  const std::string prefix = "cardwright-cli: ";
  std::string text;
  std::size_t start = 0;
  while (start < stream.size()) {
    const std::size_t end = std::min(stream.find('\n', start), stream.size());
    std::string line = stream.substr(start, end - start);
    start = end + 1;
    if (line.starts_with(prefix)) line.erase(0, prefix.size());
    if (line.empty() || line.ends_with('%') || line.starts_with("stopping after")) continue;
    text += (text.empty() ? "" : "\n") + line;
  }
  return text;
}

}  // namespace

bool CardRuns::Start(BatchCard& card, CardProcess& process, std::string& error) {
  std::array<std::array<int, 2>, kStreams> pipes{};
  std::size_t made = 0;
  for (; made < kStreams; ++made) {
    if (::pipe2(pipes[made].data(), O_CLOEXEC) != 0) break;
  }
  const auto closeAll = [&] {
    for (std::size_t i = 0; i < made; ++i) {
      ::close(pipes[i][0]);
      ::close(pipes[i][1]);
    }
  };
  if (made < kStreams) {
    error = std::string("cannot start the run: ") + std::strerror(errno);
    closeAll();
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    error = std::string("cannot start the run: ") + std::strerror(errno);
    closeAll();
    return false;
  }
  if (pid == 0) RunCard(command_, card.drive, pipes);
  // Its own process group: a Ctrl-C on the terminal reaches the batch alone, which passes it on once.
  ::setpgid(pid, pid);
  for (std::size_t i = 0; i < kStreams; ++i) {
    ::close(pipes[i][1]);
    process.fds[i] = pipes[i][0];
  }
  process.pid = pid;
  card.state = CardRunState::Running;
  card.started = true;
  card.begun = BatchCard::Clock::now();
  return true;
}

// The run has closed its streams: it ended. Its status, outcome, result and message.
void CardRuns::End(BatchCard& card, CardProcess& process) {
  int wait = 0;
  while (::waitpid(process.pid, &wait, 0) < 0 && errno == EINTR) {
  }
  card.ended = BatchCard::Clock::now();
  card.state = CardRunState::Ended;
  card.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : kFirstSignalStatus + WTERMSIG(wait);
  card.outcome = nlohmann::ordered_json::parse(process.texts[kOutStream], nullptr, false);
  if (card.outcome.is_discarded()) card.outcome = nullptr;
  card.result = card.status >= kFirstSignalStatus ? "stopped" : command_.result(card.status, card.outcome);
  if (card.message.empty()) card.message = command_.message(card.outcome);
  if (card.message.empty() && WIFSIGNALED(wait)) {
    card.message = std::string("the run ended without a result: ") + strsignal(WTERMSIG(wait));
  }
  // A run that could not start (its target gone since the question) or failed says why there.
  if (card.message.empty()) card.message = ErrorText(process.texts[kErrStream]);
}

// Passes each new stop on to every running card, as the user gave it: a second Ctrl-C stops them at once.
void CardRuns::ForwardStops() {
  const int count = ctrlC_.Count();
  if (count <= forwarded_) return;
  // Two stops that came together may be one signal to the run; SIGTERM stops it at once as they would.
  const int signal = ctrlC_.Signal() == SIGTERM || count - forwarded_ > 1 ? SIGTERM : SIGINT;
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (cards_[i].state != CardRunState::Running || ::kill(processes_[i].pid, signal) != 0) continue;
    view_.Stopping(cards_[i], signal == SIGTERM ? "SIGTERM" : "Ctrl-C");
  }
  forwarded_ = count;
}

void CardRuns::Advance() {
  ForwardStops();
  StartWhatFits();
}

// Starts cards while places are free, in their order; after a stop, the cards not started end as they are.
void CardRuns::StartWhatFits() {
  processes_.resize(cards_.size());
  const std::size_t jobs = jobs_ == 0 ? cards_.size() : jobs_;
  for (; ctrlC_.Count() == 0 && running_ < jobs && next_ < cards_.size(); ++next_) {
    BatchCard& card = cards_[next_];
    if (card.state != CardRunState::Waiting) continue;  // refused before it could start
    std::string error;
    if (Start(card, processes_[next_], error)) {
      ++running_;
      view_.Started(card);
    } else {
      card.state = CardRunState::Ended;
      card.status = kExitRefused;
      card.result = "not started";
      card.message = error;
      view_.Ended(card);
    }
  }
  for (; ctrlC_.Count() > 0 && next_ < cards_.size(); ++next_) {
    BatchCard& card = cards_[next_];
    if (card.state != CardRunState::Waiting) continue;
    card.state = CardRunState::Ended;
    card.status = ctrlC_.ExitStatus();
    card.result = "not started";
    card.message =
        std::string("stopped by ") + ctrlC_.SignalName() + ": " + WrittenStateText(texts_, WriteRecord{}, true);
    view_.Ended(card);
  }
}

bool CardRuns::Follow(int other, bool& otherReady, std::string& error) {
  otherReady = false;
  std::vector<pollfd> watched;
  std::vector<std::pair<std::size_t, std::size_t>> owners;  // card, stream
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    for (std::size_t s = 0; s < kStreams; ++s) {
      if (processes_[i].fds[s] < 0) continue;
      watched.push_back({processes_[i].fds[s], POLLIN, 0});
      owners.emplace_back(i, s);
    }
  }
  if (other >= 0) watched.push_back({other, POLLIN, 0});
  if (::poll(watched.data(), watched.size(), kRedrawMilliseconds) < 0 && errno != EINTR) {
    error = std::string("cannot follow the runs: ") + std::strerror(errno);
    return false;
  }
  if (other >= 0) otherReady = (watched.back().revents & POLLIN) != 0;
  for (std::size_t w = 0; w < owners.size(); ++w) {
    if (watched[w].revents == 0) continue;
    const auto [i, s] = owners[w];
    CardProcess& process = processes_[i];
    if (!ReadStream(process.fds[s], process.texts[s])) {
      ::close(process.fds[s]);
      process.fds[s] = -1;
    }
    if (s == kFeedStream) TakeFeedLines(cards_[i], process.texts[s], view_);
    if (process.fds == std::array<int, kStreams>{-1, -1, -1}) {
      End(cards_[i], process);
      --running_;
      view_.Ended(cards_[i]);
    }
  }
  return true;
}

int FinishRuns(const BatchCommand& command, const std::vector<BatchCard>& cards, BatchView& view) {
  int status = kExitOk;
  for (const BatchCard& card : cards) status = command.worse(status, card.status);
  view.Finish(status);
  return status;
}

}  // namespace cardwright::cli
