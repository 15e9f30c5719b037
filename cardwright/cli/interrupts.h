#pragma once

#include <csignal>

#include "cardwright/format/run_state.h"

namespace cardwright::cli {

// Ctrl-C while a format runs: the first one cancels the erase under way, the second one stops the
// run at its next test point, as a suspend would. The handler only counts; the progress pump turns
// the count into run flags.
class CtrlCWatch {
 public:
  CtrlCWatch() = default;
  ~CtrlCWatch() { Stop(); }
  CtrlCWatch(const CtrlCWatch&) = delete;
  CtrlCWatch& operator=(const CtrlCWatch&) = delete;

  // Starts counting Ctrl-C from zero; until Stop, Ctrl-C no longer ends the program.
  void Start();
  // Gives Ctrl-C its former meaning back.
  void Stop();
  int Count() const;

 private:
  bool watching_ = false;
  struct sigaction previous_ {};
};

// Sets the run flags the way `count` presses of Ctrl-C ask for.
void ApplyCtrlC(int count, RunFlags& flags);

}  // namespace cardwright::cli
