// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cardwright/device/memory_card.h"

namespace cardwright::fuzz {

// The input form of every target that reads a card. It holds only the sectors that matter, so a
// 2 TB card costs a few kilobytes:
//
//   user sectors (LE32), protected sectors (LE32), one byte of options for the target,
//   sector 0 (512 bytes),
//   then records of (LE32 sector offset from the first partition's start, 512 bytes),
//
// the partition's start taken from sector 0's first entry (0 when sector 0 has none). Records past
// the card's end are dropped; a short last record is filled with zeros.
struct CardImage {
  std::unique_ptr<MemoryCard> card;
  uint8_t options = 0;
  uint32_t partitionStart = 0;
};

inline constexpr std::size_t kCardImageHeaderBytes = 9;
inline constexpr std::size_t kCardImageRecordBytes = 4 + kSectorBytes;
// More records than any reader here looks at; the bound keeps a run short.
inline constexpr std::size_t kCardImageMaxRecords = 64;

CardImage LoadCardImage(const uint8_t* data, std::size_t size);

}  // namespace cardwright::fuzz
