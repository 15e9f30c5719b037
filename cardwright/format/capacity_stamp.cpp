// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_stamp.h"

#include <algorithm>
#include <cstring>

namespace cardwright {
namespace {

constexpr uint8_t kStampMagic[8] = {'C', 'W', 'S', 'T', 'A', 'M', 'P', '1'};
static_assert(sizeof kStampMagic == kStampAddressOffset - kStampMagicOffset);

uint64_t Load64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

void Store64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t StampTag(const StampKey& key, uint64_t address) {
  const uint64_t words[2] = {address, key.nonce};
  return KeyedHash(key.secret, words, 2);
}

// The body is spread from the tag: every byte depends on the secret through it.
void WriteBody(uint64_t tag, uint8_t* sector) {
  SplitMix64 spread(tag);
  for (uint32_t at = kStampBodyOffset; at < kSectorBytes; at += 8) Store64(sector + at, spread.Next());
}

bool BodyMatches(uint64_t tag, const uint8_t* sector) {
  SplitMix64 spread(tag);
  for (uint32_t at = kStampBodyOffset; at < kSectorBytes; at += 8) {
    if (Load64(sector + at) != spread.Next()) return false;
  }
  return true;
}

bool AllBytes(const uint8_t* sector, uint8_t value) {
  return std::all_of(sector, sector + kSectorBytes, [value](uint8_t b) { return b == value; });
}

}  // namespace

void WriteStamp(const StampKey& key, uint32_t address, uint8_t* sector) {
  std::memcpy(sector + kStampMagicOffset, kStampMagic, sizeof kStampMagic);
  Store64(sector + kStampAddressOffset, address);
  Store64(sector + kStampNonceOffset, key.nonce);
  const uint64_t tag = StampTag(key, address);
  Store64(sector + kStampTagOffset, tag);
  WriteBody(tag, sector);
}

StampReading ClassifySector(const StampKey& key, uint32_t address, uint32_t cardSectors, const uint8_t* sector) {
  if (AllBytes(sector, 0x00)) return {StampClass::Zeros, 0};
  if (AllBytes(sector, 0xFF)) return {StampClass::Ones, 0};
  if (std::memcmp(sector + kStampMagicOffset, kStampMagic, sizeof kStampMagic) != 0) return {StampClass::Garbage, 0};
  if (Load64(sector + kStampNonceOffset) != key.nonce) return {StampClass::Stale, 0};
  const uint64_t stamped = Load64(sector + kStampAddressOffset);
  if (stamped >= cardSectors) return {StampClass::Garbage, 0};
  const uint64_t tag = StampTag(key, stamped);
  if (Load64(sector + kStampTagOffset) != tag || !BodyMatches(tag, sector)) return {StampClass::Garbage, 0};
  if (stamped == address) return {StampClass::Good, address};
  return {StampClass::Alias, static_cast<uint32_t>(stamped)};
}

}  // namespace cardwright
