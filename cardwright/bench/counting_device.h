// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/device/sector_device.h"

namespace cardwright {

// Passes every call to the card it wraps and counts what is written.
class CountingDevice final : public SectorDevice {
 public:
  explicit CountingDevice(SectorDevice& card) : card_(card) {}

  LibraryVariant Variant() const override { return card_.Variant(); }
  int IdentifyCard(CardIdentity& identity) override { return card_.IdentifyCard(identity); }
  int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    return card_.ReadSectors(buffer, count, firstSector);
  }
  int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override {
    const int status = card_.WriteSectors(buffer, count, firstSector);
    if (status == 0) bytesWritten_ += static_cast<uint64_t>(count) * kSectorBytes;
    ++writes_;
    return status;
  }
  int CheckCardPresent() override { return card_.CheckCardPresent(); }

  uint64_t BytesWritten() const { return bytesWritten_; }
  uint64_t Writes() const { return writes_; }

 private:
  SectorDevice& card_;
  uint64_t bytesWritten_ = 0;
  uint64_t writes_ = 0;
};

}  // namespace cardwright
