// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "cardwright/device/memory_card.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/platform/clock.h"

namespace cardwright {

// A card in memory with everything an engine call needs, at a pinned moment.
struct EngineFixture {
  explicit EngineFixture(uint32_t userSectors, uint32_t protectedSectors = 0,
                         LibraryVariant variant = LibraryVariant::Primary)
      : card(userSectors, protectedSectors, variant) {}

  EngineResult Format(std::u16string label = u"", bool adjust = false) {
    state.labelProblemFlags = 0;
    lastLabel = std::move(label);
    return FormatCard(run, lastLabel, adjust);
  }

  uint32_t Le32At(uint32_t sector, std::size_t offset) const {
    const auto bytes = card.Sector(sector);
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
  }
  uint16_t Le16At(uint32_t sector, std::size_t offset) const {
    const auto bytes = card.Sector(sector);
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  std::string TextAt(uint32_t sector, std::size_t offset, std::size_t length) const {
    const auto bytes = card.Sector(sector);
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }

  static constexpr uint32_t kSeconds = 1'765'000'000;
  MemoryCard card;
  RunFlags flags;
  FixedClock clock{kSeconds, LocalDateTime{2026, 12, 15, 9, 30, 42}};
  EngineState state;
  EngineRun run{card, flags, nullptr, clock, state};
  std::u16string lastLabel;
};

}  // namespace cardwright
