// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardwright {

// A 128-bit key for KeyedHash.
struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// SipHash-2-4 of a sequence of 64-bit words (each taken as eight little-endian bytes): a keyed
// pseudo-random function, so that without the key nobody can compute its value for a new input.
uint64_t KeyedHash(const HashKey& key, const uint64_t* words, int count);

// KeyedHash over words that come a few at a time.
class KeyedHasher {
 public:
  explicit KeyedHasher(const HashKey& key);
  void Add(const uint64_t* words, std::size_t count);
  uint64_t Finish() const;

 private:
  uint64_t v_[4];
  uint64_t count_ = 0;
};

// SplitMix64: a fast generator for values that need to be spread out, not secret.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A value in [0, bound); bound > 0. The bias of the plain remainder is below 2^-32 for the bounds
  // used here (card sizes in sectors), far under what a sampling plan can notice.
  uint64_t Below(uint64_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

}  // namespace cardwright
