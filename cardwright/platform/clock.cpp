// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/clock.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace cardwright {

uint32_t SystemClock::CalendarSeconds() const {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
}

uint32_t SystemClock::SerialSeed() const {
  uint32_t random = 0;
  ssize_t got = -1;
  do {
    got = ::getrandom(&random, sizeof random, 0);
  } while (got < 0 && errno == EINTR);
  // A kernel without getrandom still sets cards made in the same second apart by the moment's nanoseconds.
  if (got != static_cast<ssize_t>(sizeof random)) {
    random = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return CalendarSeconds() + random;
}

LocalDateTime SystemClock::LocalNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace cardwright
