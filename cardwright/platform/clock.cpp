// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/clock.h"

#include <ctime>

namespace cardwright {

uint32_t SystemClock::CalendarSeconds() const {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
}

LocalDateTime SystemClock::LocalNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace cardwright
