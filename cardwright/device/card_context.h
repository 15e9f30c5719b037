// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "cardwright/device/library_selector.h"
#include "cardwright/device/sector_device.h"
#include "cardwright/device/write_record.h"

namespace cardwright {

// Mode bits ORed into the drive number when a context opens.
inline constexpr uint16_t kModeCapacityQuery = 0x8000;  // the capacity query's first attempt
inline constexpr uint16_t kModeFormat = 0x1000;         // format work with Primary loaded

// 1 for A: to 26 for Z: from the first character of a root path, either case; 0 otherwise.
uint16_t DriveNumberOf(const std::string& rootPath);

// The current card context: a drive opened through the loaded host library, and the sector
// interface over it that the engine and the erases use. It records what it asks the card to write,
// and refuses every transfer once the user asked to stop at once.
class CardContext : public SectorDevice {
 public:
  explicit CardContext(LibrarySelector& selector) : selector_(selector) {}

  // DDInit with the mode bits; when that fails, switch the variant once and try again without them.
  // The variant stays switched when the second attempt fails too.
  [[nodiscard]] bool OpenCardContext(uint16_t driveNumber, uint16_t contextMode);
  // What the last DDInit answered, so a refusal the user can act on is told as such.
  int LastOpenStatus() const { return openStatus_; }
  // DDInit alone on the loaded variant, for reopening inside a run; the library's result.
  [[nodiscard]] int ReopenCardContext(uint16_t driveNumber, uint16_t contextMode);
  // DDFini's result.
  [[nodiscard]] int CloseCardContext();
  bool IsOpen() const { return open_; }
  uint32_t Handle() const { return handle_; }
  uint16_t DriveNumber() const { return driveNumber_; }

  // DDIdentify, then a read of the last user-area sector; 0 or the library's error.
  [[nodiscard]] int CheckCardReadable();
  // DDChkSDCard for the current drive; the library's result, and the status word.
  [[nodiscard]] int CheckCardStatus(uint32_t& cardStatus);

  LibraryVariant Variant() const override { return selector_.Variant(); }
  [[nodiscard]] int IdentifyCard(CardIdentity& identity) override;
  [[nodiscard]] int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int CheckCardPresent() override;
  // The library keeps writes in flight and reports one that failed by its next read, which sees every
  // earlier write: a read of sector 0.
  [[nodiscard]] int FinishWrites() override;

  LibrarySelector& Selector() { return selector_; }
  // Every write and erase this context asked of the card since the record began.
  WriteRecord& Record() { return record_; }

 private:
  bool Loaded() const;
  [[nodiscard]] int Identify(CardIdentity& identity);

  LibrarySelector& selector_;
  uint32_t handle_ = 0;
  uint16_t driveNumber_ = 0;
  int openStatus_ = 0;
  bool open_ = false;
  WriteRecord record_;
};

}  // namespace cardwright
