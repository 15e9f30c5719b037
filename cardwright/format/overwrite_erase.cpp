// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/overwrite_erase.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "cardwright/engine/card_geometry.h"
#include "cardwright/format/format_outcome.h"
#include "cardwright/format/format_result.h"
#include "cardwright/resources/string_table.h"

namespace cardwright {
namespace {

constexpr uint8_t kFillByte = 0xFF;
constexpr std::size_t kFillBytes = std::size_t{kOverwriteChunkSectors} * kSectorBytes;

// Everything but the line's word: a cancel or the figures.
class OverwriteLine {
 public:
  explicit OverwriteLine(ProgressSink* dialog) : dialog_(dialog) {}
  void Figures(uint64_t percent, uint64_t done, uint64_t total) { Show(OverwriteFigures(percent, done, total)); }
  void Cancel() { Show(" CANCEL"); }

 private:
  void Show(const std::string& tail) {
    if (dialog_ != nullptr) dialog_->ShowLine(ProgressLine::Overwrite, dialog_->Texts().LoadString(text::kOverwriteErase) + tail);
  }
  ProgressSink* dialog_;
};

// A power event stops the erase the way Cancel does.
bool CancelSeen(RunFlags& flags) {
  if (flags.AbortRequested != 0) flags.CancelRequested = 1;
  return flags.CancelRequested != 0;
}

}  // namespace

std::string OverwriteFigures(uint64_t percent, uint64_t done, uint64_t total) {
  char text[64];
  std::snprintf(text, sizeof text, " %3d%% [%" PRIu64 " / %" PRIu64 "]", static_cast<int>(percent), done, total);
  return text;
}

int OverwriteErase(SectorDevice& card, RunFlags& flags, ProgressSink* dialog, uint32_t& notes) {
  // One buffer for the whole card: every write moves the same 256 sectors of 0xFF.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kFillBytes]);
  if (!buffer) return format_result::kOutOfMemory;
  std::memset(buffer.get(), kFillByte, kFillBytes);
  uint32_t n = 0;
  uint64_t totalSectors = 0;
  VolumeLayout geometry;
  if (const int status = QueryCardGeometry(card, n, totalSectors, geometry, false); status != 0) return status;

  const uint64_t k = kOverwriteChunkSectors;
  const uint64_t fullChunks = n / k;
  const uint32_t remainder = static_cast<uint32_t>(n % k);
  const uint64_t units = fullChunks + (remainder != 0 ? 1 : 0);
  OverwriteLine line(dialog);
  // Sector 0 holds the partition table the final pass compares with: the first write puts it back.
  // A sector 0 that does not read is overwritten as the rest, never with what a failed read left.
  auto keepSectorZero = [&] {
    if (card.ReadSectors(buffer.get(), 1, 0) != 0) std::memset(buffer.get(), kFillByte, kSectorBytes);
  };

  flags.CancelRequested = 0;
  uint64_t written = 0;
  for (uint64_t i = 0; i < fullChunks; ++i) {
    if (i == 0) keepSectorZero();
    if (i == 1) std::memset(buffer.get(), kFillByte, kFillBytes);
    const int status = card.WriteSectors(buffer.get(), kOverwriteChunkSectors, static_cast<uint32_t>(i * k));
    if (status != 0) {
      notes |= kNoteOverwriteFailed;
      return status;
    }
    written = i + 1;
    if (dialog == nullptr) continue;
    line.Figures(written * 100 / units, written * k, n);
    if (CancelSeen(flags)) {
      line.Cancel();
      notes |= kNoteOverwriteSkipped;
      break;
    }
  }

  if (remainder != 0) {
    if (CancelSeen(flags)) {
      if (dialog != nullptr) {
        line.Cancel();
        notes |= kNoteOverwriteSkipped;
      }
    } else {
      if (fullChunks == 0) keepSectorZero();
      const int status = card.WriteSectors(buffer.get(), remainder, static_cast<uint32_t>(fullChunks * k));
      if (status != 0) {
        notes |= kNoteOverwriteFailed;
        return status;
      }
      written = units;
      line.Figures(written * 100 / units, n, n);
    }
  }
  // The last writes may still be in flight: the erase has failed if one of them does.
  if (const int status = card.FinishWrites(); status != 0) {
    notes |= kNoteOverwriteFailed;
    return status;
  }
  if (dialog != nullptr && flags.CancelRequested == 0) {
    line.Figures(units == 0 ? 100 : written * 100 / units, n, n);
  }
  return 0;
}

}  // namespace cardwright
