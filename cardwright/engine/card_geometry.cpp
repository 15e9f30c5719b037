// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/card_geometry.h"

namespace cardwright {

int QueryCardGeometry(SectorDevice& card, uint32_t& userSectors, uint64_t& totalSectors, VolumeLayout& layout,
                      bool adjust) {
  CardIdentity identity;
  if (const int status = card.IdentifyCard(identity); status != 0) return status;
  if (identity.userSectors >= kRefusedBandFirst && identity.userSectors <= kRefusedBandLast) return 1;

  userSectors = identity.userSectors;
  totalSectors = static_cast<uint64_t>(identity.userSectors) + identity.protectedSectors;
  const CardGeometry geometry = GeometryFor(totalSectors);
  layout.heads = geometry.heads;
  layout.sectorsPerTrack = geometry.sectorsPerTrack;
  if (!adjust) return 0;

  // The geometry stays as chosen from the full size; the capacity tables see the lowered total.
  const uint64_t cylinder = static_cast<uint64_t>(geometry.heads) * geometry.sectorsPerTrack;
  const uint64_t whole = userSectors / cylinder * cylinder;
  totalSectors -= userSectors - whole;
  userSectors = static_cast<uint32_t>(whole);
  return 0;
}

}  // namespace cardwright
