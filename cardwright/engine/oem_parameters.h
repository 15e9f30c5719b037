// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

#include "cardwright/device/sector_device.h"
#include "cardwright/engine/exfat_records.h"

namespace cardwright {

// The OEM parameter records an exFAT volume carries in its boot region. A new volume takes over the
// records of the exFAT volume it replaces, so parameters a card maker stored are not lost.
class OemParameterList {
 public:
  void Clear() { size_ = 0; }
  // Does nothing once the list holds ten records.
  void Append(const OemParameterRecord& record);
  std::size_t Size() const { return size_; }
  const OemParameterRecord& operator[](std::size_t i) const { return records_[i]; }
  bool HasFlashParameters() const;

 private:
  std::array<OemParameterRecord, kOemParameterSlots> records_{};
  std::size_t size_ = 0;
};

bool IsFlashParameters(const OemParameterRecord& record);
// The Flash Parameters GUID with all values zero.
OemParameterRecord DefaultFlashParameters();

// Refills `list` from the exFAT volume the card holds. Returns 1 when there was one, else 0 with the
// list empty; never fails otherwise.
int ReadExistingOemParameters(SectorDevice& card, OemParameterList& list);

}  // namespace cardwright
