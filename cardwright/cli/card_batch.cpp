// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardwright/cli/arguments.h"
#include "cardwright/cli/batch_card.h"
#include "cardwright/cli/batch_feed.h"
#include "cardwright/cli/batch_view.h"
#include "cardwright/cli/card_target.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/device/drive_list.h"
#include "cardwright/format/written_state.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/resources/string_table.h"

namespace cardwright::cli {
namespace {

// How often the terminal's lines are redrawn while no record comes.
constexpr int kRedrawMilliseconds = 250;

// An exit status from here up is 128 + the signal that stopped the run.
constexpr int kFirstSignalStatus = 128;

// The run's standard output (its JSON outcome), its error stream and its feed.
constexpr std::size_t kStreams = 3;
constexpr std::size_t kOutStream = 0;
constexpr std::size_t kErrStream = 1;
constexpr std::size_t kFeedStream = 2;

// The batch's side of one card's process.
struct CardProcess {
  pid_t pid = -1;
  std::array<int, kStreams> fds{-1, -1, -1};
  std::array<std::string, kStreams> texts;
};

int Usage(std::FILE* err, const std::string& message) {
  std::fprintf(err, "cardwright-cli: %s\n", message.c_str());
  return kExitUsage;
}

// The drives the drive list shows: removable disks with a card, and the --card drives.
bool ListedDrives(const std::vector<std::string>& cards, std::vector<std::string>& drives, std::string& error) {
  platform::LinuxPlatform host;
  char letter = 0;
  for (const std::string& card : cards) {
    if (!host.Map().AddCard(card, letter, error)) return false;
  }
  if (!host.Map().RefreshForList(error)) return false;
  DeviceState state(host.Roles(), false);
  if (state.selector.LoadPrimaryVariant() != kPrimaryLoaded) {
    error = LoadString(text::kLibraryMissing);
    return false;
  }
  FormatOptions options;
  drives = RefreshDriveList(state, "", options).entries;
  return true;
}

// Each target as a drive that keeps its letter for the whole batch, so the question, the runs and the
// table name each card by the same letter.
bool OpenTargets(const BatchOptions& options, const std::vector<std::string>& targets,
                 std::vector<std::unique_ptr<CardTarget>>& opened, std::vector<BatchCard>& cards, std::string& error) {
  const platform::BlockDevices devices{platform::BlockDeviceRoots{}};
  for (const std::string& name : targets) {
    auto target = std::make_unique<CardTarget>();
    if (!target->Open(name, options.all || !opened.empty() ? std::vector<std::string>{} : options.cards, error)) {
      return false;
    }
    BatchCard card;
    card.drive = target->Drive();
    std::string device;
    target->Device().platform.drives.QueryDosDevice(card.drive, device);
    card.facts = ReadDriveFacts(devices, device);
    for (const BatchCard& other : cards) {
      if (other.drive == card.drive || other.facts.path == device) {
        error = name + " is the same card as " + other.drive + " (" + other.facts.path + ")";
        return false;
      }
    }
    cards.push_back(std::move(card));
    opened.push_back(std::move(target));
  }
  return true;
}

// The one question for the whole batch: every card named, then the command's own questions.
bool ConfirmBatch(const BatchCommand& command, const BatchOptions& options, const std::vector<BatchCard>& cards,
                  std::FILE* in, std::FILE* questions, std::FILE* err) {
  if (options.yes) return true;
  if (::isatty(::fileno(in)) == 0) {
    std::fprintf(err, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to %s\n",
                 command.verb.c_str());
    return false;
  }
  std::fprintf(questions, "%zu cards to %s:\n", cards.size(), command.verb.c_str());
  for (const BatchCard& card : cards) {
    std::fprintf(questions, "  %s %s\n", card.drive.c_str(), DescribeDrive(card.facts).c_str());
  }
  for (const std::string& question : command.questions) {
    if (!AskYesNo(question, in, questions)) return false;
  }
  return true;
}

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

bool StartCard(const BatchCommand& command, BatchCard& card, CardProcess& process, std::string& error) {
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
  if (pid == 0) RunCard(command, card.drive, pipes);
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

// The run has closed its streams: it ended. Its status, outcome, result and message.
void EndCard(const BatchCommand& command, BatchCard& card, CardProcess& process) {
  int wait = 0;
  while (::waitpid(process.pid, &wait, 0) < 0 && errno == EINTR) {
  }
  card.ended = BatchCard::Clock::now();
  card.state = CardRunState::Ended;
  card.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : kFirstSignalStatus + WTERMSIG(wait);
  card.outcome = nlohmann::ordered_json::parse(process.texts[kOutStream], nullptr, false);
  if (card.outcome.is_discarded()) card.outcome = nullptr;
  card.result = card.status >= kFirstSignalStatus ? "stopped" : command.result(card.status, card.outcome);
  if (card.message.empty()) card.message = command.message(card.outcome);
  if (card.message.empty() && WIFSIGNALED(wait)) {
    card.message = std::string("the run ended without a result: ") + strsignal(WTERMSIG(wait));
  }
  // A run that could not start (its target gone since the question) or failed says why there.
  if (card.message.empty()) card.message = ErrorText(process.texts[kErrStream]);
}

// Passes each new stop on to every running card, as the user gave it: a second Ctrl-C stops them at once.
void ForwardStops(const CtrlCWatch& ctrlC, int& forwarded, const std::vector<BatchCard>& cards,
                  const std::vector<CardProcess>& processes, BatchView& view) {
  const int count = ctrlC.Count();
  if (count <= forwarded) return;
  // Two stops that came together may be one signal to the run; SIGTERM stops it at once as they would.
  const int signal = ctrlC.Signal() == SIGTERM || count - forwarded > 1 ? SIGTERM : SIGINT;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (cards[i].state != CardRunState::Running || ::kill(processes[i].pid, signal) != 0) continue;
    view.Stopping(cards[i], signal == SIGTERM ? "SIGTERM" : "Ctrl-C");
  }
  forwarded = count;
}

BatchStyle StyleFor(const BatchOptions& options, std::FILE* out) {
  if (options.json) return BatchStyle::Json;
  if (options.quiet) return BatchStyle::Quiet;
  return ::isatty(::fileno(out)) != 0 ? BatchStyle::Terminal : BatchStyle::Log;
}

// The runs of a batch's cards: started while places are free, followed through their streams until
// each has ended.
class CardRuns {
 public:
  CardRuns(const BatchCommand& command, const BatchOptions& options, std::vector<BatchCard>& cards, BatchView& view,
           const CtrlCWatch& ctrlC, const ResourceModule& texts)
      : command_(command),
        cards_(cards),
        view_(view),
        ctrlC_(ctrlC),
        texts_(texts),
        processes_(cards.size()),
        jobs_(options.jobs == 0 ? cards.size() : options.jobs) {}

  // false with `error` set when the runs can no longer be followed.
  bool Run(std::string& error) {
    for (;;) {
      ForwardStops(ctrlC_, forwarded_, cards_, processes_, view_);
      StartWhatFits();
      if (running_ == 0) return true;
      if (!Follow(error)) return false;
      view_.Tick();
    }
  }

 private:
  // Starts cards while places are free; after a stop, the cards not started end as they are.
  void StartWhatFits() {
    for (; ctrlC_.Count() == 0 && running_ < jobs_ && next_ < cards_.size(); ++next_) {
      BatchCard& card = cards_[next_];
      std::string error;
      if (StartCard(command_, card, processes_[next_], error)) {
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
      card.state = CardRunState::Ended;
      card.status = ctrlC_.ExitStatus();
      card.result = "not started";
      card.message =
          std::string("stopped by ") + ctrlC_.SignalName() + ": " + WrittenStateText(texts_, WriteRecord{}, true);
      view_.Ended(card);
    }
  }

  // Waits for what the runs say (or the redraw's time), takes it, and ends each run whose streams closed.
  bool Follow(std::string& error) {
    std::vector<pollfd> watched;
    std::vector<std::pair<std::size_t, std::size_t>> owners;  // card, stream
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      for (std::size_t s = 0; s < kStreams; ++s) {
        if (processes_[i].fds[s] < 0) continue;
        watched.push_back({processes_[i].fds[s], POLLIN, 0});
        owners.emplace_back(i, s);
      }
    }
    if (::poll(watched.data(), watched.size(), kRedrawMilliseconds) < 0 && errno != EINTR) {
      error = std::string("cannot follow the runs: ") + std::strerror(errno);
      return false;
    }
    for (std::size_t w = 0; w < watched.size(); ++w) {
      if (watched[w].revents == 0) continue;
      const auto [i, s] = owners[w];
      CardProcess& process = processes_[i];
      if (!ReadStream(process.fds[s], process.texts[s])) {
        ::close(process.fds[s]);
        process.fds[s] = -1;
      }
      if (s == kFeedStream) TakeFeedLines(cards_[i], process.texts[s], view_);
      if (process.fds == std::array<int, kStreams>{-1, -1, -1}) {
        EndCard(command_, cards_[i], process);
        --running_;
        view_.Ended(cards_[i]);
      }
    }
    return true;
  }

  const BatchCommand& command_;
  std::vector<BatchCard>& cards_;
  BatchView& view_;
  const CtrlCWatch& ctrlC_;
  const ResourceModule& texts_;
  std::vector<CardProcess> processes_;
  std::size_t jobs_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  int forwarded_ = 0;
};

}  // namespace

int RunBatch(const BatchCommand& command, const BatchOptions& options, std::FILE* in, std::FILE* out, std::FILE* err) {
  std::vector<std::string> targets = options.targets;
  std::string error;
  if (options.all) {
    if (!ListedDrives(options.cards, targets, error)) return Usage(err, error);
    if (targets.empty()) return Usage(err, "no removable drive with a card was found");
  }
  std::vector<std::unique_ptr<CardTarget>> opened;
  std::vector<BatchCard> cards;
  if (!OpenTargets(options, targets, opened, cards, error)) return Usage(err, error);
  if (!ConfirmBatch(command, options, cards, in, options.json ? err : out, err)) return command.declined;

  const ProgramResources texts;  // the command line speaks English
  CtrlCWatch ctrlC;
  ctrlC.Start();
  BatchView view(out, err, StyleFor(options, out), cards);
  CardRuns runs(command, options, cards, view, ctrlC, texts);
  const bool followed = runs.Run(error);
  ctrlC.Stop();
  if (!followed) return Usage(err, error);

  int status = kExitOk;
  for (const BatchCard& card : cards) status = command.worse(status, card.status);
  view.Finish(status);
  return status;
}

}  // namespace cardwright::cli
