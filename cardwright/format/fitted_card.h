// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/device/sector_device.h"

namespace cardwright {

// The user area a card that keeps only its first `usableSectors` is laid out at: rounded down to the
// boundary unit the layout rules give that size, so the partition ends on a unit. 0 when nothing is
// left.
uint32_t FittedSectors(uint32_t usableSectors, uint32_t protectedSectors);

// A card seen as only its first sectors: what the format writes when it lays out a card that keeps
// less than it claims. With no size set, it is the card itself.
class FittedCard final : public SectorDevice {
 public:
  explicit FittedCard(SectorDevice& card) : card_(card) {}

  // From now on the card ends at `sectors`; 0: at its own end.
  void Fit(uint32_t sectors) { sectors_ = sectors; }
  uint32_t Sectors() const { return sectors_; }

  LibraryVariant Variant() const override { return card_.Variant(); }
  [[nodiscard]] int IdentifyCard(CardIdentity& identity) override;
  [[nodiscard]] int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int CheckCardPresent() override { return card_.CheckCardPresent(); }
  [[nodiscard]] int FinishWrites() override { return card_.FinishWrites(); }

 private:
  bool Outside(uint32_t count, uint32_t firstSector) const;

  SectorDevice& card_;
  uint32_t sectors_ = 0;
};

}  // namespace cardwright
