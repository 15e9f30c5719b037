// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/device/sector_device.h"
#include "cardwright/engine/format_progress.h"
#include "cardwright/engine/volume_layout.h"

namespace cardwright {

// The one path by which the engine writes: a 64-sector buffer that always stands for the chunk at
// the write position, written whole and in ascending order. Writers place their sector in the buffer
// and advance to the chunk of the next structure; zeros fill every chunk in between. Nothing at or
// past `volumeEnd` is ever written, so a short last chunk is cut there.
class SectorStream {
 public:
  // `buffer` holds kChunkBytes zero bytes and outlives the stream; `progress` may be null.
  SectorStream(SectorDevice& card, FormatProgress* progress, uint8_t* buffer, const VolumeLayout& layout,
               uint32_t volumeEnd)
      : card_(card), progress_(progress), buffer_(buffer), layout_(layout), volumeEnd_(volumeEnd) {}

  SectorDevice& Card() { return card_; }
  uint32_t WritePosition() const { return writePosition_; }

  // The 512 bytes of the buffer that stand for `sector`, which must lie in the current chunk.
  uint8_t* SectorBytes(uint32_t sector) { return buffer_ + (sector % kChunkSectors) * kSectorBytes; }
  void ZeroBuffer();

  // Writes the buffer as the chunk at the write position and moves on by one chunk.
  [[nodiscard]] int WriteChunk();
  // Called with the buffer holding chunk `current`: keeps it when `target` is the same chunk,
  // otherwise writes it and the zero chunks before `target`. Returns 2 when the card is gone.
  [[nodiscard]] int AdvanceTo(uint32_t current, uint32_t target);
  // The last write of a pass: every chunk from the current one through the structure of `sectors`
  // sectors that starts at `firstSector`, the card checked before each.
  [[nodiscard]] int FlushThrough(uint32_t firstSector, uint32_t sectors);

 private:
  void ReportProgress();

  SectorDevice& card_;
  FormatProgress* progress_;
  uint8_t* buffer_;
  const VolumeLayout& layout_;
  uint32_t volumeEnd_;
  uint32_t writePosition_ = 0;
};

// The engine's answer when the card stopped answering between structures.
inline constexpr int kCardRemoved = 2;

}  // namespace cardwright
