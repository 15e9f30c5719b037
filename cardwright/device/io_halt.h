// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace cardwright {

// The user insists on stopping now (a second Ctrl-C, SIGTERM): from then on every card transfer is
// refused with kHostInterrupted, and the host library stops waiting for a card that stalls. A run
// then ends at the next call that returns, and says what it had written. Safe to call from a signal
// handler.
void RequestIoHalt() noexcept;
bool IoHaltRequested() noexcept;
// A new run may use the card again.
void ClearIoHalt() noexcept;

}  // namespace cardwright
