// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/fitted_card.h"

#include "cardwright/device/host_status.h"
#include "cardwright/engine/card_geometry.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright {

// Limits a card to its leading sectors: FittedSectors picks the size, and FittedCard reports it
// and refuses transfers past it before they reach the wrapped device.
uint32_t FittedSectors(uint32_t usableSectors, uint32_t protectedSectors) {
  // Sizes just under 2 GB get no layout: such a card is laid out below them.
  const uint32_t usable =
      usableSectors >= kRefusedBandFirst && usableSectors <= kRefusedBandLast ? kRefusedBandFirst - 1 : usableSectors;
  // The protected area counts towards the choice of unit, but only the user area is rounded.
  const uint32_t unit = BoundaryUnitFor(uint64_t{usable} + protectedSectors);
  // With a unit of 8192, 100,000 sectors become 98,304.
  return usable / unit * unit;
}

int FittedCard::IdentifyCard(CardIdentity& identity) {
  const int status = card_.IdentifyCard(identity);
  // The limit only ever lowers the reported size.
  if (status == 0 && sectors_ != 0 && sectors_ < identity.userSectors) identity.userSectors = sectors_;
  return status;
}

bool FittedCard::Outside(uint32_t count, uint32_t firstSector) const {
  // Summed in 64 bits, since a 32-bit sum could wrap and pass. A transfer ending exactly at the
  // limit is inside.
  return sectors_ != 0 && uint64_t{firstSector} + count > sectors_;
}

int FittedCard::ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (Outside(count, firstSector)) return kHostOutOfRange;
  return card_.ReadSectors(buffer, count, firstSector);
}

int FittedCard::WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (Outside(count, firstSector)) return kHostOutOfRange;
  return card_.WriteSectors(buffer, count, firstSector);
}

}  // namespace cardwright
