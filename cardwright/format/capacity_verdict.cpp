// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_verdict.h"

#include <algorithm>
#include <numeric>

namespace cardwright {
namespace {

bool Lost(StampClass kind) {
  return kind == StampClass::Stale || kind == StampClass::Zeros || kind == StampClass::Ones ||
         kind == StampClass::Garbage;
}

bool Failed(StampClass kind) { return kind == StampClass::ReadError || kind == StampClass::WriteError; }

}  // namespace

std::vector<SectorRange> JoinRanges(std::vector<SectorRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const SectorRange& a, const SectorRange& b) { return a.first < b.first; });
  std::vector<SectorRange> joined;
  for (const SectorRange& range : ranges) {
    if (range.count == 0) continue;
    if (!joined.empty() && range.first <= joined.back().End()) {
      const uint64_t end = std::max(joined.back().End(), range.End());
      joined.back().count = static_cast<uint32_t>(end - joined.back().first);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

CapacityVerdict JudgeCapacity(uint32_t cardSectors, std::span<const SectorReading> readings,
                              std::span<const SectorRange> failedWrites) {
  CapacityVerdict verdict;
  verdict.cardSectors = cardSectors;
  verdict.firstBadSector = cardSectors;
  uint64_t modulo = 0;
  bool lost = false;
  std::vector<SectorRange> unreadable;
  for (const SectorReading& r : readings) {
    const StampClass kind = r.reading.kind;
    ++verdict.sectorsByClass[static_cast<int>(kind)];
    if (kind == StampClass::Alias) {
      const uint32_t distance = r.sector > r.reading.stampAddress ? r.sector - r.reading.stampAddress
                                                                   : r.reading.stampAddress - r.sector;
      modulo = std::gcd(modulo, uint64_t{distance});
    } else if (Lost(kind) || Failed(kind)) {
      lost = lost || Lost(kind);
      if (kind == StampClass::ReadError) unreadable.push_back({r.sector, 1});
      verdict.firstBadSector = std::min(verdict.firstBadSector, r.sector);
    }
  }
  verdict.failedWrites = JoinRanges({failedWrites.begin(), failedWrites.end()});
  if (!verdict.failedWrites.empty()) {
    verdict.firstBadSector = std::min(verdict.firstBadSector, verdict.failedWrites.front().first);
  }

  // What held below the first bad sector ends with the last sector there that held a stamp: its own,
  // or one written later to an address that wraps onto it.
  uint32_t usable = cardSectors;
  if (verdict.firstBadSector < cardSectors) {
    usable = 0;
    for (const SectorReading& r : readings) {
      const bool held = r.reading.kind == StampClass::Good || r.reading.kind == StampClass::Alias;
      if (held && r.sector < verdict.firstBadSector) usable = std::max(usable, r.sector + 1);
    }
  }
  verdict.moduloSectors = static_cast<uint32_t>(modulo);
  if (modulo != 0) usable = std::min(usable, verdict.moduloSectors);
  verdict.usableSectors = usable;
  verdict.unreadable = JoinRanges(std::move(unreadable));
  if (!verdict.failedWrites.empty()) {
    verdict.kind = CapacityVerdictKind::Unreadable;
  } else if (modulo != 0 || lost) {
    verdict.kind = CapacityVerdictKind::Fake;
  } else if (!verdict.unreadable.empty()) {
    verdict.kind = CapacityVerdictKind::Unreadable;
  }
  verdict.usableExact = verdict.kind == CapacityVerdictKind::Genuine ||
                        (verdict.kind == CapacityVerdictKind::Fake && modulo != 0 && usable == verdict.moduloSectors);
  return verdict;
}

}  // namespace cardwright
