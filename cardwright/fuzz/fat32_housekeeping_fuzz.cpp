// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT32 housekeeping reset after the system has written to a new volume: it may change only the
// free-cluster hints of an FSInfo sector and the first FAT's entry 1, never a boot sector.
#include <cstddef>
#include <optional>

#include "cardwright/engine/fat32_housekeeping.h"
#include "cardwright/engine/fat_records.h"
#include "cardwright/engine/partition_table.h"
#include "cardwright/fuzz/card_image.h"
#include "cardwright/fuzz/fuzz_input.h"

using namespace cardwright;
using cardwright::fuzz::Require;

namespace {

constexpr std::size_t kFatEntryOneOffset = 4;
constexpr std::size_t kFatEntryBytes = 4;
constexpr std::size_t kFsInfoHintsOffset = offsetof(FsInfoSector, freeCount);
constexpr std::size_t kFsInfoHintsBytes = 8;
static_assert(offsetof(FsInfoSector, nextFree) == kFsInfoHintsOffset + 4);

// True when `before` and `after` differ only inside [offset, offset + count).
bool ChangedOnlyWithin(const uint8_t* before, const uint8_t* after, std::size_t offset, std::size_t count) {
  for (std::size_t i = 0; i < kSectorBytes; ++i) {
    if ((i < offset || i >= offset + count) && before[i] != after[i]) return false;
  }
  return true;
}

// The in-memory card, with every write held against the rules before it lands.
class WatchedCard final : public SectorDevice {
 public:
  WatchedCard(MemoryCard& card, std::optional<PartitionEntry> entry) : card_(card), entry_(entry) {}

  LibraryVariant Variant() const override { return card_.Variant(); }
  int IdentifyCard(CardIdentity& identity) override { return card_.IdentifyCard(identity); }
  int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    return card_.ReadSectors(buffer, count, firstSector);
  }
  int CheckCardPresent() override { return card_.CheckCardPresent(); }

  int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    CardIdentity identity;
    Require(card_.IdentifyCard(identity) == 0, "the card answers");
    Require(entry_.has_value(), "a card without a partition is left alone");
    Require(count == 1, "one sector at a time");
    Require(firstSector < identity.userSectors, "every write lies on the card");
    Require(firstSector != entry_->firstLba.Get(), "the boot sector is never written");
    const auto before = card_.Sector(firstSector);
    Require(ChangedOnlyWithin(before.data(), buffer, kFsInfoHintsOffset, kFsInfoHintsBytes) ||
                ChangedOnlyWithin(before.data(), buffer, kFatEntryOneOffset, kFatEntryBytes),
            "a write changes only the FSInfo hints or FAT entry 1");
    return card_.WriteSectors(buffer, count, firstSector);
  }

 private:
  MemoryCard& card_;
  std::optional<PartitionEntry> entry_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::CardImage image = fuzz::LoadCardImage(data, size);
  WatchedCard card(*image.card, ReadFirstPartitionEntry(*image.card));
  // The rules are checked on every write as it happens; a failure the card reports is an answer too.
  (void)ResetFat32Housekeeping(card);
  return 0;
}
