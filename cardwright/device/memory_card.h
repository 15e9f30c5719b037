// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "cardwright/device/sector_device.h"

namespace cardwright {

// A card held in memory, for tests. Sectors never written read as zeros and take no memory, so a
// 2 TB card costs only what is written to it. Every transfer is recorded, and faults can be planned.
class MemoryCard final : public SectorDevice {
 public:
  enum class Op { Identify, Read, Write, CheckPresent };
  struct Transfer {
    Op op;
    uint32_t firstSector;
    uint32_t count;
    bool operator==(const Transfer&) const = default;
  };

  struct FaultPlan {
    int identifyStatus = 0;
    bool writeProtected = false;              // every write refused as the library refuses it
    std::optional<uint32_t> failWriteAt;      // a write that covers this sector fails ...
    int failWriteStatus = 0x610;              // ... with this status
    std::optional<uint32_t> goneAfterWrites;  // after this many writes the card stops answering
    bool failReads = false;
  };

  MemoryCard(uint32_t userSectors, uint32_t protectedSectors = 0,
             LibraryVariant variant = LibraryVariant::Primary);

  LibraryVariant Variant() const override { return variant_; }
  [[nodiscard]] int IdentifyCard(CardIdentity& identity) override;
  [[nodiscard]] int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int CheckCardPresent() override;

  FaultPlan& Faults() { return faults_; }
  const std::vector<Transfer>& Transfers() const { return transfers_; }
  void ClearTransfers() { transfers_.clear(); }

  // Direct access to the content, bypassing the recorder and the faults.
  std::array<uint8_t, kSectorBytes> Sector(uint32_t sector) const;
  void SetSector(uint32_t sector, const uint8_t* bytes);
  std::size_t NonZeroSectors() const { return sectors_.size(); }

 private:
  bool Gone() const;

  uint32_t userSectors_;
  uint32_t protectedSectors_;
  LibraryVariant variant_;
  FaultPlan faults_;
  std::unordered_map<uint32_t, std::array<uint8_t, kSectorBytes>> sectors_;
  std::vector<Transfer> transfers_;
  uint32_t writes_ = 0;
};

}  // namespace cardwright
