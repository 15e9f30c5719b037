// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <random>
#include <unordered_map>

#include "cardwright/device/sector_device.h"

namespace cardwright {

// How a counterfeit card (or a genuine one) treats what is written to it.
struct FakeModel {
  enum class LostReads { Zeros, Ones, Random, Stale, Error };
  enum class Cache { None, AllWrites, DroppedWrites, SmallWrites };

  uint32_t reportedSectors = 0;
  // Addresses wrap onto the flash at this modulus; 0: they do not.
  uint32_t wrapSectors = 0;
  // Flash locations from here up lose what is written to them; 0: none do.
  uint32_t lostFrom = 0;
  // Flash locations from here up hold data again (a real head and tail); 0: the loss goes to the top.
  uint32_t lostUntil = 0;
  // What a read of a lost location gives: zeros, 0xFF, random bytes, what the location held before
  // writes were lost, or a failed read.
  LostReads lost = LostReads::Zeros;
  // Writes to a lost location fail rather than vanish.
  bool lostWritesFail = false;
  // A cache in front of the flash, least recently written first out, by address: of every write, of
  // only the writes that the flash would drop, or of only writes of 4 KiB or less.
  Cache cache = Cache::None;
  uint32_t cacheSectors = 0;
  // Flash never written reads as a pattern of its location rather than as zeros: a card in use.
  bool patterned = false;
  // Every n-th write call fails once; 0: none does. As the host library reports a write in flight,
  // the failure is told by the next call, and the write that fails is not made.
  uint32_t writeFailsEvery = 0;
  // Every write that covers this sector fails, told the same way; -1: none.
  int64_t brokenWriteSector = -1;
};

// A card in memory that behaves as its model says. Only sectors written take memory, so it can
// claim any size; the cache takes what it holds.
class FakeCard final : public SectorDevice {
 public:
  explicit FakeCard(const FakeModel& model) : model_(model) {}

  // A new model for the same flash: what was stored stays where it is.
  void SetModel(const FakeModel& model) { model_ = model; }

  LibraryVariant Variant() const override { return LibraryVariant::Primary; }
  int IdentifyCard(CardIdentity& identity) override;
  int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  int CheckCardPresent() override { return 0; }
  int FinishWrites() override;

  uint64_t Reads() const { return reads_; }
  uint64_t Writes() const { return writes_; }
  // Sectors that read back something else than before the first write (lost ones aside).
  uint64_t ChangedSectors() const;
  // What a location held before anything was written to it.
  void Background(uint32_t location, uint8_t* bytes) const;

 private:
  using Sector = std::array<uint8_t, kSectorBytes>;

  uint32_t Location(uint32_t address) const;
  bool Lost(uint32_t location) const;
  void Store(uint32_t address, const uint8_t* bytes);
  void Cache(uint32_t address, const uint8_t* bytes);
  int Load(uint32_t address, uint8_t* bytes);

  FakeModel model_;
  std::unordered_map<uint32_t, Sector> flash_;
  // Most recently written first.
  std::list<std::pair<uint32_t, Sector>> cache_;
  std::unordered_map<uint32_t, std::list<std::pair<uint32_t, Sector>>::iterator> cached_;
  std::mt19937_64 noise_{12345};
  uint64_t reads_ = 0;
  uint64_t writes_ = 0;
  int unreported_ = 0;  // a failed write the next call tells of
};

}  // namespace cardwright
