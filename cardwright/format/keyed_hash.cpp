// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/keyed_hash.h"

#include <bit>

namespace cardwright {
namespace {

struct SipState {
  uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void Absorb(uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
};

}  // namespace

KeyedHasher::KeyedHasher(const HashKey& key)
    : v_{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
         key.k1 ^ 0x7465646279746573ULL} {}

void KeyedHasher::Add(const uint64_t* words, std::size_t count) {
  SipState s{v_[0], v_[1], v_[2], v_[3]};
  for (std::size_t i = 0; i < count; ++i) s.Absorb(words[i]);
  v_[0] = s.v0;
  v_[1] = s.v1;
  v_[2] = s.v2;
  v_[3] = s.v3;
  count_ += count;
}

uint64_t KeyedHasher::Finish() const {
  SipState s{v_[0], v_[1], v_[2], v_[3]};
  // The closing block carries the message length in bytes in its top byte, and no tail bytes.
  s.Absorb((count_ * 8) << 56);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t KeyedHash(const HashKey& key, const uint64_t* words, int count) {
  KeyedHasher hasher(key);
  hasher.Add(words, static_cast<std::size_t>(count));
  return hasher.Finish();
}

}  // namespace cardwright
