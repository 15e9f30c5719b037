// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "cardwright/cli/batch_card.h"
#include "cardwright/cli/batch_view.h"
#include "cardwright/cli/card_batch.h"
#include "cardwright/cli/interrupts.h"
#include "cardwright/resources/resource_module.h"

namespace cardwright::cli {

// The runs of cards that each work in a process of their own: started in the order the cards were
// given while places are free, followed through their streams until each has ended. Cards may be
// added while others run. A stop the user gives is passed on to every running card; after it, the
// cards not yet started end as they are.
class CardRuns {
 public:
  // `jobs`: runs at a time; 0 for no bound.
  CardRuns(const BatchCommand& command, std::vector<BatchCard>& cards, BatchView& view, const CtrlCWatch& ctrlC,
           const ResourceModule& texts, std::size_t jobs)
      : command_(command), cards_(cards), view_(view), ctrlC_(ctrlC), texts_(texts), jobs_(jobs) {}

  // Passes the stops that came since on, then starts the waiting cards that fit (or ends them after a stop).
  void Advance();
  // Waits for what the runs say, for `other` (-1: nothing else) to become readable, or for the
  // redraw's time, then takes what the runs said and ends each run whose streams closed. `otherReady`
  // tells whether `other` can be read. false with `error` set when the runs can no longer be followed.
  bool Follow(int other, bool& otherReady, std::string& error);

  std::size_t Running() const { return running_; }

  // A run's standard output (its JSON outcome), its error stream and its feed.
  static constexpr std::size_t kStreams = 3;
  // Cards that wait for a place.
  bool Waiting() const { return next_ < cards_.size(); }

 private:
  // The batch's side of one card's process.
  struct CardProcess {
    pid_t pid = -1;
    std::array<int, kStreams> fds{-1, -1, -1};
    std::array<std::string, kStreams> texts;
  };

  void ForwardStops();
  void StartWhatFits();
  bool Start(BatchCard& card, CardProcess& process, std::string& error);
  void End(BatchCard& card, CardProcess& process);

  const BatchCommand& command_;
  std::vector<BatchCard>& cards_;
  BatchView& view_;
  const CtrlCWatch& ctrlC_;
  const ResourceModule& texts_;
  std::vector<CardProcess> processes_;  // one per card, as far as the cards go
  std::size_t jobs_;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  int forwarded_ = 0;
};

// The exit status of cards that ran, the worst of theirs (0 for none), once the view has shown their
// table or summary.
int FinishRuns(const BatchCommand& command, const std::vector<BatchCard>& cards, BatchView& view);

}  // namespace cardwright::cli
