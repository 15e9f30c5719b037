// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/interrupts.h"

namespace cardwright::cli {
namespace {

// A signal handler can reach nothing else: this counter is the one piece of process-wide state.
volatile std::sig_atomic_t ctrlCCount = 0;

extern "C" void CountCtrlC(int) {
  if (ctrlCCount < 2) ctrlCCount = ctrlCCount + 1;
}

}  // namespace

CtrlCWatch::CtrlCWatch() { ctrlCCount = 0; }

void CtrlCWatch::Start() {
  if (watching_) return;
  struct sigaction action {};
  action.sa_handler = CountCtrlC;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  watching_ = sigaction(SIGINT, &action, &previous_) == 0;
}

void CtrlCWatch::Stop() {
  if (!watching_) return;
  sigaction(SIGINT, &previous_, nullptr);
  watching_ = false;
}

int CtrlCWatch::Count() const { return ctrlCCount; }

void ApplyCtrlC(int count, RunFlags& flags) {
  if (count == 0) return;
  flags.CancelRequested = 1;
  flags.AbortRequested = 1;
}

}  // namespace cardwright::cli
