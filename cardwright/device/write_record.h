// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright {

// The step of a run that asks the card for a write; a stop names the step the card was last written in.
enum class WritePhase { None, CapacityCheck, Overwrite, FlashErase, FileSystem, Label, Housekeeping };

// What a run has asked the card to write or erase: whether anything, where, and in which step. Every
// write the card was asked for counts, also one that failed: it may have changed the card. A stop or
// a failure tells what the card holds from this record alone.
class WriteRecord {
 public:
  // A new run: nothing written yet.
  void Begin() { *this = WriteRecord{}; }
  // The step whose writes follow.
  void SetPhase(WritePhase phase) { phase_ = phase; }
  WritePhase CurrentPhase() const { return phase_; }
  // The card was asked to write or erase `count` sectors from `first`.
  void Note(uint64_t first, uint64_t count) {
    if (count == 0) return;
    if (!wrote_ || first < lowest_) lowest_ = first;
    if (!wrote_ || first + count > end_) {
      end_ = first + count;
      furthestPhase_ = phase_;
    }
    wrote_ = true;
    sectors_ += count;
    lastPhase_ = phase_;
  }

  bool Wrote() const { return wrote_; }
  uint64_t LowestSector() const { return lowest_; }
  // One past the highest sector written.
  uint64_t EndSector() const { return end_; }
  uint64_t SectorsWritten() const { return sectors_; }
  // The step of the last write; None when nothing was written.
  WritePhase LastPhase() const { return lastPhase_; }
  // The step that wrote furthest into the card, up to EndSector.
  WritePhase FurthestPhase() const { return furthestPhase_; }

 private:
  WritePhase phase_ = WritePhase::None;
  WritePhase lastPhase_ = WritePhase::None;
  WritePhase furthestPhase_ = WritePhase::None;
  bool wrote_ = false;
  uint64_t lowest_ = 0;
  uint64_t end_ = 0;
  uint64_t sectors_ = 0;
};

}  // namespace cardwright
