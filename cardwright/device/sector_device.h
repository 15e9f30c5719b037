// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright {

inline constexpr uint32_t kSectorBytes = 512;

// Which host library file is loaded. Some results depend on it: the card-present check only asks the
// card under Alternate, and the libraries refuse writes with different codes.
enum class LibraryVariant : int { None = 0, Alternate = 1, Primary = 2 };

struct CardIdentity {
  uint32_t userSectors = 0;       // the user area, the space that is formatted
  uint32_t protectedSectors = 0;  // the protected area, never written
  uint16_t sectorBytes = kSectorBytes;
};

// A card opened for sector I/O. Sector 0 is the first sector of the card's user area. Every call
// returns 0 on success or the host library's status, which callers pass up unchanged.
class SectorDevice {
 public:
  virtual ~SectorDevice() = default;

  virtual LibraryVariant Variant() const = 0;
  [[nodiscard]] virtual int IdentifyCard(CardIdentity& identity) = 0;
  [[nodiscard]] virtual int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) = 0;
  [[nodiscard]] virtual int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) = 0;
  // 0 while the card still answers.
  [[nodiscard]] virtual int CheckCardPresent() = 0;
  // Returns once every write made so far has ended: 0, or the status of one that failed and has not
  // been reported. A device whose writes end before they return has nothing to wait for.
  [[nodiscard]] virtual int FinishWrites() { return 0; }
};

}  // namespace cardwright
