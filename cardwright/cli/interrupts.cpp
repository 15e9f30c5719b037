// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/cli/interrupts.h"

#include <unistd.h>

#include "cardwright/device/io_halt.h"

namespace cardwright::cli {
namespace {

constexpr int kInsist = 2;  // the count at which a run stops at once
constexpr int kExitBySignal = 128;

// A signal handler can reach nothing else: these are the one piece of process-wide state.
volatile std::sig_atomic_t stopCount = 0;
volatile std::sig_atomic_t stopSignal = 0;

// Told on the first Ctrl-C, since a card that stalls keeps the run in its write for a while.
constexpr char kStopping[] = "\ncardwright-cli: stopping after the current write; Ctrl-C again stops at once\n";

extern "C" void CountStop(int signal) {
  stopSignal = signal;
  const int added = signal == SIGTERM ? kInsist : 1;
  const bool first = stopCount == 0;
  stopCount = stopCount + added > kInsist ? kInsist : stopCount + added;
  if (stopCount >= kInsist) {
    RequestIoHalt();
  } else if (first) {
    // write() is one of the few calls a signal handler may make.
    const ssize_t told = ::write(STDERR_FILENO, kStopping, sizeof kStopping - 1);
    (void)told;
  }
}

}  // namespace

CtrlCWatch::CtrlCWatch() {
  stopCount = 0;
  stopSignal = 0;
  ClearIoHalt();
}

void CtrlCWatch::Start() {
  if (watching_) return;
  struct sigaction action {};
  action.sa_handler = CountStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait the signal interrupts returns, so a halted run does not wait again.
  action.sa_flags = 0;
  watching_ = sigaction(SIGINT, &action, &previousInterrupt_) == 0;
  if (watching_ && sigaction(SIGTERM, &action, &previousTerminate_) != 0) {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    watching_ = false;
  }
}

void CtrlCWatch::Stop() {
  if (!watching_) return;
  sigaction(SIGINT, &previousInterrupt_, nullptr);
  sigaction(SIGTERM, &previousTerminate_, nullptr);
  watching_ = false;
}

int CtrlCWatch::Count() const { return stopCount; }

int CtrlCWatch::Signal() const { return stopSignal; }

const char* CtrlCWatch::SignalName() const { return stopSignal == SIGTERM ? "SIGTERM" : "Ctrl-C"; }

int CtrlCWatch::ExitStatus() const { return kExitBySignal + (stopSignal == SIGTERM ? SIGTERM : SIGINT); }

void ApplyCtrlC(int count, RunFlags& flags) {
  if (count == 0) return;
  flags.CancelRequested = 1;
  flags.AbortRequested = 1;
}

}  // namespace cardwright::cli
