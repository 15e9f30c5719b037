// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/fuzz/card_image.h"

#include <array>
#include <cstring>

#include "cardwright/engine/partition_table.h"
#include "cardwright/fuzz/fuzz_input.h"

namespace cardwright::fuzz {

CardImage LoadCardImage(const uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  CardImage image;
  const uint32_t userSectors = input.TakeLe32();
  const uint32_t protectedSectors = input.TakeLe32();
  image.options = input.TakeByte();
  image.card = std::make_unique<MemoryCard>(userSectors, protectedSectors);

  std::array<uint8_t, kSectorBytes> sector{};
  input.TakeInto(sector.data(), sector.size());
  if (userSectors > 0) image.card->SetSector(0, sector.data());
  MasterBootRecord mbr;
  std::memcpy(&mbr, sector.data(), sizeof mbr);
  image.partitionStart = mbr.entries[0].firstLba.Get();

  for (std::size_t i = 0; i < kCardImageMaxRecords && input.Remaining() > 0; ++i) {
    const uint64_t target = uint64_t{image.partitionStart} + input.TakeLe32();
    input.TakeInto(sector.data(), sector.size());
    if (target < userSectors) image.card->SetSector(static_cast<uint32_t>(target), sector.data());
  }
  image.card->ClearTransfers();
  return image;
}

}  // namespace cardwright::fuzz
