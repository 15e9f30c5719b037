// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "cardwright/device/sector_device.h"
#include "cardwright/format/keyed_hash.h"

namespace cardwright {

// What makes one run's stamps its own: a secret that only this run knows, and a nonce that tells
// its stamps from those an earlier run left on the card.
struct StampKey {
  HashKey secret;
  uint64_t nonce = 0;
};

// A stamp fills one sector: magic, the sector's own address, the run's nonce, a keyed tag over the
// address and the nonce, and a body derived from the tag. A card cannot make up a stamp for an
// address it was not given, nor move one without the address inside giving it away.
inline constexpr uint32_t kStampMagicOffset = 0;
inline constexpr uint32_t kStampAddressOffset = 8;
inline constexpr uint32_t kStampNonceOffset = 16;
inline constexpr uint32_t kStampTagOffset = 24;
inline constexpr uint32_t kStampBodyOffset = 32;
static_assert(kStampBodyOffset % 8 == 0 && kSectorBytes > kStampBodyOffset);

// What a sector read back holds, against the stamp written to it.
enum class StampClass : uint8_t {
  Good,        // the stamp of this very sector
  Alias,       // the stamp this run wrote to another sector: the card maps both to one place
  Stale,       // a stamp of an earlier run: this run's write never arrived
  Zeros,       // all zero bytes
  Ones,        // all 0xFF bytes
  Garbage,     // anything else, a damaged stamp included
  ReadError,   // the card failed the read, or the read of what it held before the check wrote
  WriteError,  // the card failed the write twice
};
inline constexpr int kStampClassCount = 8;

struct StampReading {
  StampClass kind = StampClass::Good;
  uint32_t stampAddress = 0;  // for an alias: the sector whose stamp came back
};

// Writes the stamp of `address` into one sector's bytes.
void WriteStamp(const StampKey& key, uint32_t address, uint8_t* sector);

// What `sector`, read back from `address`, holds. An alias names only an address below `cardSectors`.
StampReading ClassifySector(const StampKey& key, uint32_t address, uint32_t cardSectors, const uint8_t* sector);

}  // namespace cardwright
