// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/engine/sector_stream.h"

#include <algorithm>
#include <cstring>

#include "cardwright/device/host_status.h"

namespace cardwright {

void SectorStream::ZeroBuffer() { std::memset(buffer_, 0, kChunkBytes); }

void SectorStream::ReportProgress() {
  if (progress_ != nullptr) progress_->ReportFormatProgress(writePosition_, DataAreaStart(layout_));
}

int SectorStream::WriteChunk() {
  if (writePosition_ >= volumeEnd_) return kHostOutOfRange;
  const uint32_t count = std::min(kChunkSectors, volumeEnd_ - writePosition_);
  if (const int status = card_.WriteSectors(buffer_, count, writePosition_); status != 0) return status;
  writePosition_ += kChunkSectors;
  return 0;
}

int SectorStream::AdvanceTo(uint32_t current, uint32_t target) {
  if (target == current) return 0;
  if (card_.CheckCardPresent() != 0) return kCardRemoved;
  if (const int status = WriteChunk(); status != 0) return status;
  ReportProgress();
  ZeroBuffer();
  for (uint32_t chunk = current + 1; chunk < target; ++chunk) {
    if (const int status = WriteChunk(); status != 0) return status;
    ReportProgress();
  }
  return 0;
}

int SectorStream::FlushThrough(uint32_t firstSector, uint32_t sectors) {
  for (int64_t left = static_cast<int64_t>(sectors) + firstSector % kChunkSectors; left > 0; left -= kChunkSectors) {
    if (card_.CheckCardPresent() != 0) return kCardRemoved;
    if (const int status = WriteChunk(); status != 0) return status;
    ZeroBuffer();
    ReportProgress();
  }
  return 0;
}

}  // namespace cardwright
