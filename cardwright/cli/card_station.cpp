// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/card_station.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "cardwright/cli/batch_card.h"
#include "cardwright/cli/batch_view.h"
#include "cardwright/cli/card_runs.h"
#include "cardwright/cli/card_target.h"
#include "cardwright/cli/format_batch.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/cli/terminal_progress.h"
#include "cardwright/format/drive_facts.h"
#include "cardwright/platform/drive_map.h"
#include "cardwright/resources/program_resources.h"

namespace cardwright::cli {

void StationLedger::Present(const std::string& disk, uint64_t sequence) { known_[disk] = sequence; }

bool StationLedger::Sighted(const std::string& disk, bool medium, uint64_t sequence,
                            const std::optional<std::string>& problem) {
  if (!medium) {
    known_.erase(disk);
    return false;
  }
  // Without sequence numbers, a medium counts as the same until the disk shows none.
  if (const auto known = known_.find(disk); known != known_.end() && (sequence == 0 || known->second == sequence)) {
    return false;
  }
  if (problem) return false;
  known_[disk] = sequence;
  return true;
}

void StationLedger::Removed(const std::string& disk) { known_.erase(disk); }

namespace {

int Usage(std::FILE* err, const std::string& message) {
  std::fprintf(err, "cardwright-cli: %s\n", message.c_str());
  return kExitUsage;
}

// The one question, at the start: what the station will do, then the format's own questions.
bool ConfirmWatch(const WatchArguments& arguments, const BatchCommand& command, std::FILE* in, std::FILE* questions,
                  std::FILE* err) {
  if (arguments.format.yes) return true;
  if (::isatty(::fileno(in)) == 0) {
    std::fprintf(err, "cardwright-cli: not asking for confirmation without a terminal; pass --yes to watch\n");
    return false;
  }
  std::fprintf(questions,
               "Every card put into a removable drive from now on will be formatted as it comes, without "
               "another question.\n");
  for (const std::string& question : command.questions) {
    if (!AskYesNo(question, in, questions)) return false;
  }
  return true;
}

BatchStyle WatchStyle(const FormatArguments& format) {
  if (format.json) return BatchStyle::Json;
  return format.quiet ? BatchStyle::Quiet : BatchStyle::Log;
}

// The station's cards and the drives their runs hold, side by side.
class Station {
 public:
  Station(const WatchArguments& arguments, platform::DiskArrivals& arrivals, const platform::BlockDeviceRoots& roots)
      : arguments_(arguments), arrivals_(arrivals), rules_(std::string(), roots) {}

  // Every medium in a disk now is left alone.
  void NotePresent() {
    const platform::BlockDevices& devices = rules_.Devices();
    for (const std::string& name : devices.Names()) {
      if (!devices.IsPartition(name) && devices.SizeSectors(name) > 0) {
        ledger_.Present(name, devices.DiskSequence(name));
      }
    }
  }

  // Takes the events that wait: each new card becomes a card of the runs.
  void TakeArrivals(BatchView& view) {
    const platform::BlockDevices& devices = rules_.Devices();
    for (const platform::DiskEvent& event : arrivals_.Take()) {
      if (event.kind == platform::DiskEvent::Kind::Removed) {
        ledger_.Removed(event.name);
        continue;
      }
      if (arguments_.once && !cards_.empty()) continue;
      const bool medium = devices.SizeSectors(event.name) > 0;
      if (ledger_.Sighted(event.name, medium, devices.DiskSequence(event.name), rules_.NewDriveProblem(event.name))) {
        AddCard(devices.DevicePath(event.name), view);
      }
    }
  }

  // The drive letter of each card whose run has ended goes back.
  void ReleaseEnded() {
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (targets_[i] != nullptr && cards_[i].state == CardRunState::Ended) targets_[i].reset();
    }
  }

  // With --once, the first card has been taken: no other will be.
  bool Full() const { return arguments_.once && !cards_.empty(); }

  std::vector<BatchCard>& Cards() { return cards_; }

 private:
  // The card gets a drive for its run, as a target named on the command line does. One that cannot be
  // used ends here with the reason, and its run never starts.
  void AddCard(const std::string& device, BatchView& view) {
    auto target = std::make_unique<CardTarget>();
    std::string error;
    BatchCard card;
    if (target->Open(device, {}, error)) {
      card.drive = target->Drive();
      card.facts = ReadFactsOfDrive(target->Device().platform.drives, card.drive);
    } else {
      target.reset();
      card.facts.path = device;
      card.state = CardRunState::Ended;
      card.status = kExitUsage;
      card.result = "not started";
      card.message = error;
    }
    cards_.push_back(std::move(card));
    targets_.push_back(std::move(target));
    if (cards_.back().state == CardRunState::Ended) view.Ended(cards_.back());
  }

  const WatchArguments& arguments_;
  platform::DiskArrivals& arrivals_;
  platform::DriveMap rules_;  // asked only what the drive list's rules say of a disk
  StationLedger ledger_;
  std::vector<BatchCard> cards_;
  std::vector<std::unique_ptr<CardTarget>> targets_;  // beside cards_; none once a card's run has ended
};

}  // namespace

int RunWatch(const WatchArguments& arguments, platform::DiskArrivals& arrivals,
             const platform::BlockDeviceRoots& roots, std::FILE* in, std::FILE* out, std::FILE* err) {
  if (!LabelIsText(arguments.format, err)) return kExitUsage;
  if (arrivals.Descriptor() < 0) {
    return Usage(err, "cannot watch for cards: udev, which tells when cards come and go, is not running");
  }
  const BatchCommand command = FormatBatchCommand(arguments.format);
  // The events are heard before the media present are noted: a card put in between is left alone.
  Station station(arguments, arrivals, roots);
  station.NotePresent();
  if (!ConfirmWatch(arguments, command, in, arguments.format.json ? err : out, err)) return kExitRefused;

  const ProgramResources texts;  // the command line speaks English
  CtrlCWatch ctrlC;
  ctrlC.Start();
  std::vector<BatchCard>& cards = station.Cards();
  BatchView view(out, err, WatchStyle(arguments.format), cards);
  if (::isatty(::fileno(out)) != 0) view.RingWhenDone();
  if (arguments.format.json) {
    std::fprintf(out, "%s\n", nlohmann::ordered_json{{"event", "watching"}}.dump().c_str());
  } else if (!arguments.format.quiet) {
    std::fprintf(out, "Waiting for cards; Ctrl-C ends the watch.\n");
  }
  std::fflush(out);
  CardRuns runs(command, cards, view, ctrlC, texts, arguments.format.jobs);
  std::string error;
  bool followed = true;
  for (runs.Advance(); followed; runs.Advance()) {
    station.ReleaseEnded();
    const bool idle = runs.Running() == 0 && !runs.Waiting();
    if (idle && (ctrlC.Count() > 0 || station.Full())) break;
    const bool listening = ctrlC.Count() == 0 && !station.Full();
    bool arrived = false;
    followed = runs.Follow(listening ? arrivals.Descriptor() : -1, arrived, error);
    if (arrived) station.TakeArrivals(view);
    view.Tick();
  }
  ctrlC.Stop();
  if (!followed) return Usage(err, error);
  return FinishRuns(command, cards, view);
}

}  // namespace cardwright::cli
