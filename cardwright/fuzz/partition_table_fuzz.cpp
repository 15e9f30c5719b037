// SPDX-License-Identifier: GPL-3.0-or-later
// The first partition entry and the card capacity that sector 0 gives, over any sector 0 and card size.
#include <array>
#include <cstring>
#include <optional>

#include "cardwright/device/card_capacity.h"
#include "cardwright/engine/partition_table.h"
#include "cardwright/fuzz/card_image.h"
#include "cardwright/fuzz/fuzz_input.h"

using namespace cardwright;
using cardwright::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::CardImage image = fuzz::LoadCardImage(data, size);
  MemoryCard& card = *image.card;
  const std::array<uint8_t, kSectorBytes> sector0 = card.Sector(0);
  MasterBootRecord mbr;
  std::memcpy(&mbr, sector0.data(), sizeof mbr);
  const uint64_t start = mbr.entries[0].firstLba.Get();
  const uint64_t count = mbr.entries[0].sectorCount.Get();
  CardIdentity identity;
  Require(card.IdentifyCard(identity) == 0, "the in-memory card answers its size");

  const std::optional<PartitionEntry> entry = ReadFirstPartitionEntry(card);
  if (entry) {
    Require(identity.userSectors > 0 && sector0[510] == 0x55 && sector0[511] == 0xAA,
            "an entry comes only from a readable sector 0 with the boot signature");
    Require(entry->firstLba.Get() != 0 && entry->sectorCount.Get() != 0, "an entry has a start and a size");
    Require(std::memcmp(&*entry, &mbr.entries[0], sizeof *entry) == 0, "the entry is the card's first entry");
  }

  const uint32_t capacity = CapacityFromPartitionTable(sector0, identity.userSectors);
  if (capacity != identity.userSectors) {
    Require(capacity == count, "a capacity other than the card's is the first entry's size");
    Require(start + count <= (uint64_t{1} << 32), "the first entry ends within 32-bit sector numbers");
    Require(sector0[510] == 0x55 && sector0[511] == 0xAA, "only a sector with the boot signature is read");
  }
  Require(card.Transfers().size() == 2, "one identify and one read of sector 0, nothing written");
  return 0;
}
