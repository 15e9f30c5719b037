// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright {

// Wall-clock time in the pieces a FAT directory entry stores.
struct LocalDateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The engine asks for time only through this, so tests can pin it.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC, low 32 bits (where the volume serial starts from).
  virtual uint32_t CalendarSeconds() const = 0;
  virtual LocalDateTime LocalNow() const = 0;
  // Where a new volume's serial starts from: the calendar time, and on the system's clock a random
  // value drawn anew for every call, so volumes made in the same second get different serials.
  virtual uint32_t SerialSeed() const = 0;
};

class SystemClock final : public Clock {
 public:
  uint32_t CalendarSeconds() const override;
  LocalDateTime LocalNow() const override;
  uint32_t SerialSeed() const override;
};

// A clock that always answers the same moment; for tests and reproducible images.
class FixedClock final : public Clock {
 public:
  FixedClock(uint32_t calendarSeconds, LocalDateTime local) : seconds_(calendarSeconds), local_(local) {}
  uint32_t CalendarSeconds() const override { return seconds_; }
  LocalDateTime LocalNow() const override { return local_; }
  // The time alone, so the serial is pinned too.
  uint32_t SerialSeed() const override { return seconds_; }

 private:
  uint32_t seconds_;
  LocalDateTime local_;
};

}  // namespace cardwright
