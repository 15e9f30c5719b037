// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>

#include "cardwright/format/run_state.h"

namespace cardwright::cli {

// Ctrl-C and SIGTERM while a command works on a card. The first Ctrl-C stops the run at its next test
// point, between two writes, as mkfs and dd stop; a second one, or SIGTERM, stops it at once: every
// card transfer after it is refused, and a wait for a card that stalls ends as soon as the kernel lets
// it, so even a run stuck in the kernel's I/O wait ends when that call returns. Either way the command
// then says what the card holds and exits as the shell reports the signal. The handler only counts and
// raises the halt; the progress pump turns the count into run flags.
class CtrlCWatch {
 public:
  CtrlCWatch();
  ~CtrlCWatch() { Stop(); }
  CtrlCWatch(const CtrlCWatch&) = delete;
  CtrlCWatch& operator=(const CtrlCWatch&) = delete;

  // Counts Ctrl-C and SIGTERM (from zero for a new watch, on from the count so far after Stop); until
  // Stop, neither ends the program.
  void Start();
  // Gives both their former meaning back.
  void Stop();
  // How often the user asked to stop; SIGTERM counts as two.
  int Count() const;
  // The signal that stopped the run last (SIGINT or SIGTERM), 0 before any.
  int Signal() const;
  // "Ctrl-C" or "SIGTERM", as a stop message names it.
  const char* SignalName() const;
  // The exit status of a stopped command: 128 + the signal, as the shell reports a death by it.
  int ExitStatus() const;

 private:
  bool watching_ = false;
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

// Sets the run flags the way `count` stop requests ask for: any stops the run, the erase under way
// included.
void ApplyCtrlC(int count, RunFlags& flags);

}  // namespace cardwright::cli
