// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright::platform {

inline constexpr uint32_t kPlatformWin32Nt = 2;
inline constexpr uint32_t kPlatformLinux = 0x4C58;  // our own value: this build's supported system
inline constexpr uint8_t kProductWorkstation = 1;

// The system's version record, as the start-up gate and the volume operations look at it.
struct VersionRecord {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t platformId = 0;
  uint8_t productType = 0;
};

class SystemVersion {
 public:
  virtual ~SystemVersion() = default;
  // false when the system does not answer.
  virtual bool QueryVersion(VersionRecord& record) = 0;
};

}  // namespace cardwright::platform
