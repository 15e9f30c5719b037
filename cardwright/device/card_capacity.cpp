// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/card_capacity.h"

#include <cstring>
#include <iterator>

#include "cardwright/device/partition_records.h"
#include "sdhost/sd_host_api.h"

namespace cardwright {
namespace {

constexpr uint64_t kSectorNumberLimit = uint64_t{1} << 32;
constexpr uint32_t kErasedField = 0xFFFFFFFF;

struct SectorRange {
  uint64_t start;
  uint64_t size;
  bool Empty() const { return start == 0 && size == 0; }
  // Each starts before the other ends.
  bool Overlaps(const SectorRange& other) const {
    return start < other.start + other.size && other.start < start + size;
  }
};

void SwitchBackFromAlternate(LibrarySelector& selector) {
  if (selector.Variant() == LibraryVariant::Alternate) selector.SwitchVariant();
}

}  // namespace

int PrepareSizeQuery(DeviceState& state, const std::string& rootPath) {
  LibrarySelector& selector = state.selector;
  if (selector.Variant() == LibraryVariant::None) return kSizeQueryNoLibrary;
  const uint16_t driveNumber = DriveNumberOf(rootPath);
  VolumeSlot ownSlot(state.platform.volumes, state.system);
  if (ownSlot.OpenVolume(driveNumber) == kVolumeOk) {
    ownSlot.CloseVolume();
  } else if (selector.Variant() == LibraryVariant::Primary) {
    selector.SwitchVariant();
  }
  SwitchBackFromAlternate(selector);
  // A write-protected card is told now, before the user sets up a format the card would refuse.
  uint32_t cardStatus = 0;
  if (selector.Variant() != LibraryVariant::None && selector.Entries().checkCard(driveNumber, &cardStatus) == 0 &&
      (cardStatus & SDHOST_CARD_WRITE_PROTECTED) != 0) {
    return kSizeQueryWriteProtected;
  }
  return kSizeQueryReady;
}

bool QueryCardCapacity(DeviceState& state, const std::string& rootPath, CardCapacity& capacity) {
  LibrarySelector& selector = state.selector;
  CardContext& context = state.context;
  if (selector.Variant() == LibraryVariant::None) return false;
  if (!context.OpenCardContext(DriveNumberOf(rootPath), kModeCapacityQuery)) {
    // The second attempt failed on the other variant; a failed switch left nothing to switch back.
    if (selector.Variant() != LibraryVariant::None) selector.SwitchVariant();
    return false;
  }
  CardIdentity identity;
  if (context.IdentifyCard(identity) != 0) {
    // The query fails already; a context that was only read has nothing for the close to lose.
    static_cast<void>(context.CloseCardContext());
    SwitchBackFromAlternate(selector);
    return false;
  }
  uint32_t sectors = identity.userSectors;
  if (selector.Variant() == LibraryVariant::Alternate) {
    std::array<uint8_t, kSectorBytes> sector0{};
    if (context.ReadSectors(sector0.data(), 1, 0) == 0) sectors = CapacityFromPartitionTable(sector0, sectors);
  }
  const int closed = context.CloseCardContext();
  SwitchBackFromAlternate(selector);
  if (closed != 0) return false;
  capacity = CardCapacity{sectors, identity.sectorBytes};
  return true;
}

uint32_t CapacityFromPartitionTable(const std::array<uint8_t, kSectorBytes>& sector0, uint32_t userSectors) {
  MasterBootRecord record;
  std::memcpy(&record, sector0.data(), sizeof record);
  if (std::memcmp(record.signature, kBootSignature, sizeof kBootSignature) != 0) return userSectors;
  constexpr std::size_t kEntries = std::size(record.entries);
  SectorRange ranges[kEntries];
  for (std::size_t i = 0; i < kEntries; ++i) {
    ranges[i] = SectorRange{record.entries[i].firstLba.Get(), record.entries[i].sectorCount.Get()};
  }

  const SectorRange& first = ranges[0];
  if (first.Empty() || (first.start == kErasedField && first.size == kErasedField)) return userSectors;
  if (first.start + first.size > kSectorNumberLimit) return userSectors;
  for (std::size_t i = 1; i < kEntries; ++i) {
    if (ranges[i].size != 0 && first.Overlaps(ranges[i])) return userSectors;
  }
  for (std::size_t i = 1; i < kEntries; ++i) {
    for (std::size_t j = i + 1; j < kEntries; ++j) {
      if (!ranges[i].Empty() && !ranges[j].Empty() && ranges[i].Overlaps(ranges[j])) return userSectors;
    }
  }
  return static_cast<uint32_t>(first.size);
}

}  // namespace cardwright
