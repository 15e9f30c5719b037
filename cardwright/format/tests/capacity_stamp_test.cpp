// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/capacity_stamp.h"

#include <gtest/gtest.h>

#include <array>

namespace cardwright {
namespace {

using Sector = std::array<uint8_t, kSectorBytes>;

// The published SipHash-2-4 vectors: key 00 01 .. 0f, messages 00 01 .. of length 0 and 8.
TEST(KeyedHash, MatchesTheReferenceVectors) {
  const HashKey key{0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL};
  EXPECT_EQ(KeyedHash(key, nullptr, 0), 0x726FDB47DD0E0E31ULL);
  const uint64_t eightBytes = 0x0706050403020100ULL;
  EXPECT_EQ(KeyedHash(key, &eightBytes, 1), 0x93F5F5799A932462ULL);
}

const StampKey kKey{{0x1122334455667788ULL, 0x99AABBCCDDEEFF00ULL}, 42};

Sector StampOf(const StampKey& key, uint32_t address) {
  Sector sector{};
  WriteStamp(key, address, sector.data());
  return sector;
}

TEST(CapacityStamp, EachKindOfReadBackIsToldApart) {
  constexpr uint32_t kCard = 1'000'000;
  const Sector own = StampOf(kKey, 5000);
  Sector zeros{};
  Sector ones;
  ones.fill(0xFF);
  StampKey earlierRun = kKey;
  earlierRun.nonce = 41;
  Sector damaged = own;
  damaged[300] ^= 0x01;
  Sector forged = own;  // the address changed, the tag and body kept
  forged[kStampAddressOffset] ^= 0x01;
  StampKey otherSecret = kKey;
  otherSecret.secret.k0 ^= 1;
  Sector text{};
  text.fill('a');

  const struct {
    const char* name;
    Sector sector;
    uint32_t readAt;
    StampClass kind;
  } cases[] = {
      {"own stamp", own, 5000, StampClass::Good},
      {"another sector's stamp", own, 5000 + 4096, StampClass::Alias},
      {"zeros", zeros, 5000, StampClass::Zeros},
      {"0xFF", ones, 5000, StampClass::Ones},
      {"earlier run", StampOf(earlierRun, 5000), 5000, StampClass::Stale},
      {"one bit flipped in the body", damaged, 5000, StampClass::Garbage},
      {"address changed", forged, 5001, StampClass::Garbage},
      {"same nonce, other secret", StampOf(otherSecret, 5000), 5000, StampClass::Garbage},
      {"address beyond the card", StampOf(kKey, kCard + 8), kCard - 8, StampClass::Garbage},
      {"plain data", text, 5000, StampClass::Garbage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifySector(kKey, c.readAt, kCard, c.sector.data()).kind, c.kind) << c.name;
  }
  EXPECT_EQ(ClassifySector(kKey, 9096, kCard, own.data()).stampAddress, 5000u);
}

}  // namespace
}  // namespace cardwright
