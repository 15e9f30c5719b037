// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/tests/fake_card.h"

#include <cstring>
#include <set>
#include <utility>

#include "cardwright/device/host_status.h"

namespace cardwright {
namespace {

// The largest write a cache of small writes keeps: 4 KiB.
constexpr uint32_t kSmallWriteSectors = 8;

}  // namespace

int FakeCard::IdentifyCard(CardIdentity& identity) {
  identity.userSectors = model_.reportedSectors;
  identity.protectedSectors = 0;
  identity.sectorBytes = kSectorBytes;
  return 0;
}

int FakeCard::FinishWrites() { return std::exchange(unreported_, 0); }

int FakeCard::ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (unreported_ != 0) return FinishWrites();
  ++reads_;
  if (uint64_t{firstSector} + count > model_.reportedSectors) return kHostOutOfRange;
  for (uint32_t i = 0; i < count; ++i) {
    if (const int status = Load(firstSector + i, buffer + std::size_t{i} * kSectorBytes); status != 0) return status;
  }
  return 0;
}

int FakeCard::WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (unreported_ != 0) return FinishWrites();
  ++writes_;
  if (uint64_t{firstSector} + count > model_.reportedSectors) return kHostOutOfRange;
  const bool flaky = model_.writeFailsEvery != 0 && writes_ % model_.writeFailsEvery == 0;
  const bool broken =
      model_.brokenWriteSector >= firstSector && model_.brokenWriteSector < int64_t{firstSector} + count;
  if (flaky || broken) {
    unreported_ = kHostIoError;
    return 0;
  }
  if (model_.lostWritesFail) {
    for (uint32_t i = 0; i < count; ++i) {
      if (Lost(Location(firstSector + i))) return kHostIoError;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t address = firstSector + i;
    const uint8_t* bytes = buffer + std::size_t{i} * kSectorBytes;
    const bool cached = model_.cache == FakeModel::Cache::AllWrites ||
                        (model_.cache == FakeModel::Cache::DroppedWrites && Lost(Location(address))) ||
                        (model_.cache == FakeModel::Cache::SmallWrites && count <= kSmallWriteSectors);
    if (cached) {
      Cache(address, bytes);
    } else {
      if (const auto it = cached_.find(address); it != cached_.end()) {
        cache_.erase(it->second);
        cached_.erase(it);
      }
      Store(address, bytes);
    }
  }
  return 0;
}

uint32_t FakeCard::Location(uint32_t address) const {
  return model_.wrapSectors == 0 ? address : address % model_.wrapSectors;
}

bool FakeCard::Lost(uint32_t location) const {
  return model_.lostFrom != 0 && location >= model_.lostFrom && (model_.lostUntil == 0 || location < model_.lostUntil);
}

void FakeCard::Store(uint32_t address, const uint8_t* bytes) {
  const uint32_t location = Location(address);
  if (!Lost(location)) std::memcpy(flash_[location].data(), bytes, kSectorBytes);
}

// A write-back cache: what it pushes out goes on to the flash, which may drop it.
void FakeCard::Cache(uint32_t address, const uint8_t* bytes) {
  if (const auto it = cached_.find(address); it != cached_.end()) {
    cache_.erase(it->second);
    cached_.erase(it);
  }
  cache_.emplace_front(address, Sector{});
  std::memcpy(cache_.front().second.data(), bytes, kSectorBytes);
  cached_[address] = cache_.begin();
  while (cache_.size() > model_.cacheSectors) {
    const auto& [oldest, content] = cache_.back();
    Store(oldest, content.data());
    cached_.erase(oldest);
    cache_.pop_back();
  }
}

int FakeCard::Load(uint32_t address, uint8_t* bytes) {
  if (const auto it = cached_.find(address); it != cached_.end()) {
    std::memcpy(bytes, it->second->second.data(), kSectorBytes);
    return 0;
  }
  const uint32_t location = Location(address);
  if (Lost(location)) {
    switch (model_.lost) {
      case FakeModel::LostReads::Zeros:
        std::memset(bytes, 0x00, kSectorBytes);
        return 0;
      case FakeModel::LostReads::Ones:
        std::memset(bytes, 0xFF, kSectorBytes);
        return 0;
      case FakeModel::LostReads::Random:
        for (uint32_t i = 0; i < kSectorBytes; ++i) bytes[i] = static_cast<uint8_t>(noise_());
        return 0;
      case FakeModel::LostReads::Error:
        return kHostIoError;
      case FakeModel::LostReads::Stale:
        break;
    }
  }
  const auto it = flash_.find(location);
  if (it == flash_.end()) {
    Background(location, bytes);
  } else {
    std::memcpy(bytes, it->second.data(), kSectorBytes);
  }
  return 0;
}

void FakeCard::Background(uint32_t location, uint8_t* bytes) const {
  if (!model_.patterned) {
    std::memset(bytes, 0, kSectorBytes);
    return;
  }
  std::mt19937_64 pattern(location);
  for (uint32_t i = 0; i < kSectorBytes; i += 8) {
    const uint64_t word = pattern();
    std::memcpy(bytes + i, &word, 8);
  }
}

uint64_t FakeCard::ChangedSectors() const {
  std::set<uint32_t> written;
  for (const auto& [location, content] : flash_) written.insert(location);
  for (const auto& [address, entry] : cached_) written.insert(address);
  uint64_t changed = 0;
  Sector before;
  for (const uint32_t address : written) {
    // What a read of the address gives: the cache's copy, else the flash's.
    const auto cached = cached_.find(address);
    const auto stored = flash_.find(Location(address));
    if (cached == cached_.end() && stored == flash_.end()) continue;
    const Sector& now = cached != cached_.end() ? cached->second->second : stored->second;
    Background(Location(address), before.data());
    if (now != before) ++changed;
  }
  return changed;
}

}  // namespace cardwright
