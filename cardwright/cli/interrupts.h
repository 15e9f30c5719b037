// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>

#include "cardwright/format/run_state.h"

namespace cardwright::cli {

// Ctrl-C while a format runs: it stops the run at its next test point, between two writes, as mkfs
// and dd stop at once; the command then says what the card holds and exits 130. The handler only
// counts; the progress pump turns the count into run flags.
class CtrlCWatch {
 public:
  CtrlCWatch();
  ~CtrlCWatch() { Stop(); }
  CtrlCWatch(const CtrlCWatch&) = delete;
  CtrlCWatch& operator=(const CtrlCWatch&) = delete;

  // Counts Ctrl-C (from zero for a new watch, on from the count so far after Stop); until Stop,
  // Ctrl-C no longer ends the program.
  void Start();
  // Gives Ctrl-C its former meaning back.
  void Stop();
  int Count() const;

 private:
  bool watching_ = false;
  struct sigaction previous_ {};
};

// Sets the run flags the way `count` presses of Ctrl-C ask for: any press stops the run, the erase
// under way included.
void ApplyCtrlC(int count, RunFlags& flags);

}  // namespace cardwright::cli
