// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/memory_card.h"

#include <algorithm>
#include <cstring>

#include "cardwright/device/host_status.h"

namespace cardwright {

MemoryCard::MemoryCard(uint32_t userSectors, uint32_t protectedSectors, LibraryVariant variant)
    : userSectors_(userSectors), protectedSectors_(protectedSectors), variant_(variant) {}

bool MemoryCard::Gone() const { return faults_.goneAfterWrites && writes_ >= *faults_.goneAfterWrites; }

int MemoryCard::IdentifyCard(CardIdentity& identity) {
  transfers_.push_back({Op::Identify, 0, 0});
  if (faults_.identifyStatus != 0) return faults_.identifyStatus;
  if (Gone()) return kHostCardGone;
  identity.userSectors = userSectors_;
  identity.protectedSectors = protectedSectors_;
  identity.sectorBytes = kSectorBytes;
  return 0;
}

int MemoryCard::ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  transfers_.push_back({Op::Read, firstSector, count});
  if (Gone()) return kHostCardGone;
  if (faults_.failReads) return kHostIoError;
  if (static_cast<uint64_t>(firstSector) + count > userSectors_) return kHostOutOfRange;
  for (uint32_t i = 0; i < count; ++i) {
    const auto sector = Sector(firstSector + i);
    std::memcpy(buffer + static_cast<std::size_t>(i) * kSectorBytes, sector.data(), kSectorBytes);
  }
  return 0;
}

int MemoryCard::WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  transfers_.push_back({Op::Write, firstSector, count});
  if (Gone()) return kHostCardGone;
  ++writes_;
  if (faults_.writeProtected) {
    return variant_ == LibraryVariant::Alternate ? kHostWriteProtectedAlternate : kHostWriteProtected;
  }
  if (static_cast<uint64_t>(firstSector) + count > userSectors_) return kHostOutOfRange;
  if (faults_.failWriteAt && *faults_.failWriteAt >= firstSector && *faults_.failWriteAt - firstSector < count) {
    return faults_.failWriteStatus;
  }
  for (uint32_t i = 0; i < count; ++i) SetSector(firstSector + i, buffer + static_cast<std::size_t>(i) * kSectorBytes);
  return 0;
}

int MemoryCard::CheckCardPresent() {
  transfers_.push_back({Op::CheckPresent, 0, 0});
  return Gone() ? kHostCardGone : 0;
}

std::array<uint8_t, kSectorBytes> MemoryCard::Sector(uint32_t sector) const {
  auto it = sectors_.find(sector);
  if (it != sectors_.end()) return it->second;
  return {};
}

void MemoryCard::SetSector(uint32_t sector, const uint8_t* bytes) {
  const bool zero = std::all_of(bytes, bytes + kSectorBytes, [](uint8_t b) { return b == 0; });
  if (zero) {
    sectors_.erase(sector);
  } else {
    std::memcpy(sectors_[sector].data(), bytes, kSectorBytes);
  }
}

}  // namespace cardwright
