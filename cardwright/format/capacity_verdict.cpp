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

std::vector<SectorRange> FailedRuns(std::vector<uint32_t> sectors) {
  std::sort(sectors.begin(), sectors.end());
  sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
  std::vector<SectorRange> runs;
  for (const uint32_t sector : sectors) {
    if (!runs.empty() && runs.back().first + runs.back().count == sector) {
      ++runs.back().count;
    } else {
      runs.push_back({sector, 1});
    }
  }
  return runs;
}

}  // namespace

CapacityVerdict JudgeCapacity(uint32_t cardSectors, std::span<const SectorReading> readings) {
  CapacityVerdict verdict;
  verdict.cardSectors = cardSectors;
  verdict.firstBadSector = cardSectors;
  uint64_t modulo = 0;
  bool lost = false;
  std::vector<uint32_t> failed;
  for (const SectorReading& r : readings) {
    const StampClass kind = r.reading.kind;
    ++verdict.sectorsByClass[static_cast<int>(kind)];
    if (kind == StampClass::Alias) {
      const uint32_t distance = r.sector > r.reading.stampAddress ? r.sector - r.reading.stampAddress
                                                                   : r.reading.stampAddress - r.sector;
      modulo = std::gcd(modulo, uint64_t{distance});
    } else if (Lost(kind) || kind == StampClass::ReadError) {
      lost = lost || Lost(kind);
      if (kind == StampClass::ReadError) failed.push_back(r.sector);
      verdict.firstBadSector = std::min(verdict.firstBadSector, r.sector);
    }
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
  verdict.unreadable = FailedRuns(std::move(failed));
  if (modulo != 0 || lost) {
    verdict.kind = CapacityVerdictKind::Fake;
  } else if (!verdict.unreadable.empty()) {
    verdict.kind = CapacityVerdictKind::Unreadable;
  }
  return verdict;
}

}  // namespace cardwright
