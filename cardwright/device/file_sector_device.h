// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "cardwright/device/sector_device.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright {

// A card image file. The user area is the file's size in whole sectors; there is no protected area.
// The file is held under an exclusive lock for as long as the device is open, so two programs cannot
// format the same image at once. A file that may only be read behaves as a write-protected card.
class FileSectorDevice final : public SectorDevice {
 public:
  // Opens a regular file. On failure returns null and sets `status` (kHostOpenFailed, kHostBusy) and
  // `error` to a sentence for the user.
  static std::unique_ptr<FileSectorDevice> Open(const std::string& path, int& status, std::string& error);
  ~FileSectorDevice() override;

  FileSectorDevice(const FileSectorDevice&) = delete;
  FileSectorDevice& operator=(const FileSectorDevice&) = delete;

  LibraryVariant Variant() const override { return LibraryVariant::Primary; }
  [[nodiscard]] int IdentifyCard(CardIdentity& identity) override;
  [[nodiscard]] int ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) override;
  [[nodiscard]] int CheckCardPresent() override { return 0; }

  // Forces written sectors to the medium; kHostIoError when that fails.
  [[nodiscard]] int Flush();

 private:
  FileSectorDevice(platform::UniqueFd fd, bool readOnly, uint32_t userSectors)
      : fd_(std::move(fd)), readOnly_(readOnly), userSectors_(userSectors) {}

  bool InRange(uint32_t firstSector, uint32_t count) const;

  platform::UniqueFd fd_;
  bool readOnly_;
  uint32_t userSectors_;
};

}  // namespace cardwright
