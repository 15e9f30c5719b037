// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/io_halt.h"

#include <csignal>

namespace cardwright {
namespace {

// Set from signal handlers, so nothing but a lock-free flag will do.
volatile std::sig_atomic_t haltRequested = 0;

}  // namespace

void RequestIoHalt() noexcept { haltRequested = 1; }

bool IoHaltRequested() noexcept { return haltRequested != 0; }

void ClearIoHalt() noexcept { haltRequested = 0; }

}  // namespace cardwright
