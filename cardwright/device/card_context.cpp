// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/card_context.h"

#include <array>

#include "cardwright/device/host_status.h"
#include "cardwright/device/io_halt.h"

namespace cardwright {
namespace {

constexpr int kDriveCount = 26;
constexpr std::size_t kMidBytes = 8;

// Statuses a write gets without the card having been written: a card that refuses writing says so
// before the first byte reaches it, and the library checks the rest before it writes.
bool RefusedBeforeWriting(int status) {
  return status == kHostWriteProtected || status == kHostWriteProtectedAlternate || status == kHostOutOfRange ||
         status == kHostNotSupported || status == kHostBadHandle || status == kHostNotReady;
}

}  // namespace

uint16_t DriveNumberOf(const std::string& rootPath) {
  if (rootPath.empty()) return 0;
  const char first = rootPath.front();
  if (first >= 'A' && first < 'A' + kDriveCount) return static_cast<uint16_t>(first - 'A' + 1);
  if (first >= 'a' && first < 'a' + kDriveCount) return static_cast<uint16_t>(first - 'a' + 1);
  return 0;
}

bool CardContext::OpenCardContext(uint16_t driveNumber, uint16_t contextMode) {
  handle_ = 0;
  open_ = false;
  driveNumber_ = driveNumber;
  // Nothing is called while no library is loaded; the switch then loads one.
  openStatus_ = Loaded() ? selector_.Entries().init(&handle_, uint32_t{driveNumber} | contextMode) : kHostNotReady;
  if (openStatus_ != 0) {
    if (selector_.SwitchVariant() == 0) return false;
    openStatus_ = selector_.Entries().init(&handle_, driveNumber);
  }
  open_ = openStatus_ == 0;
  return open_;
}

int CardContext::ReopenCardContext(uint16_t driveNumber, uint16_t contextMode) {
  if (!Loaded()) return kHostNotReady;
  handle_ = 0;
  openStatus_ = selector_.Entries().init(&handle_, uint32_t{driveNumber} | contextMode);
  open_ = openStatus_ == 0;
  driveNumber_ = driveNumber;
  return openStatus_;
}

int CardContext::CloseCardContext() {
  if (!Loaded()) return kHostNotReady;
  const int result = selector_.Entries().fini(handle_);
  handle_ = 0;
  open_ = false;
  return result;
}

int CardContext::CheckCardReadable() {
  if (!Loaded()) return kHostNotReady;
  CardIdentity identity;
  const int identified = Identify(identity);
  if (identified != 0) return identified;
  std::array<uint8_t, kSectorBytes> sector{};
  return ReadSectors(sector.data(), 1, identity.userSectors - 1);
}

int CardContext::CheckCardStatus(uint32_t& cardStatus) {
  cardStatus = 0;
  if (!Loaded()) return kHostNotReady;
  return selector_.Entries().checkCard(driveNumber_, &cardStatus);
}

int CardContext::IdentifyCard(CardIdentity& identity) {
  if (!Loaded()) return kHostNotReady;
  const int identified = Identify(identity);
  if (identified != 0) return identified;
  return selector_.Entries().secureIdentify(&identity.protectedSectors, handle_);
}

int CardContext::ReadSectors(uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (!Loaded()) return kHostNotReady;
  if (IoHaltRequested()) return kHostInterrupted;
  return selector_.Entries().read(buffer, count, firstSector, handle_);
}

// A write counts as made once it is asked for: a failed one may have changed the card as well, unless
// the library refused it before it reached the card.
int CardContext::WriteSectors(const uint8_t* buffer, uint32_t count, uint32_t firstSector) {
  if (!Loaded()) return kHostNotReady;
  if (IoHaltRequested()) return kHostInterrupted;
  const int status = selector_.Entries().write(buffer, count, firstSector, handle_);
  if (!RefusedBeforeWriting(status)) record_.Note(firstSector, count);
  return status;
}

int CardContext::CheckCardPresent() {
  switch (selector_.Variant()) {
    case LibraryVariant::Alternate: {
      std::array<uint8_t, kMidBytes> mid{};
      return selector_.Entries().getMid(mid.data(), 0, handle_);
    }
    case LibraryVariant::Primary:
      return 0;
    case LibraryVariant::None:
      break;
  }
  return kHostNotReady;
}

int CardContext::FinishWrites() {
  std::array<uint8_t, kSectorBytes> sector{};
  return ReadSectors(sector.data(), 1, 0);
}

bool CardContext::Loaded() const { return selector_.Variant() != LibraryVariant::None; }

// DDIdentify with all eleven outputs; only the user area and the sector size are kept.
int CardContext::Identify(CardIdentity& identity) {
  uint32_t unread32[7] = {};
  uint8_t unread8[2] = {};
  return selector_.Entries().identify(&identity.userSectors, &unread32[0], &unread32[1], &unread32[2],
                                      &identity.sectorBytes, &unread32[3], &unread8[0], &unread32[4],
                                      &unread8[1], &unread32[5], &unread32[6], handle_);
}

}  // namespace cardwright
