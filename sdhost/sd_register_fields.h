/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The fields of an SD card's registers as the kernel shows them in sysfs for a card on an MMC host:
 * "cid" and "csd" (128 bits as 4 hexadecimal words), "scr" (64 bits, 2 words) and "ssr", the SD status
 * (512 bits, 16 words), the most significant word first. Each field is read here and nowhere else: the
 * library takes the protected area from them, the program decodes the rest for the user. C and C++
 * alike. */
#ifndef SDHOST_SD_REGISTER_FIELDS_H
#define SDHOST_SD_REGISTER_FIELDS_H

#include <stdint.h>

enum {
  kSdCidWords = 4,
  kSdCsdWords = 4,
  kSdScrWords = 2,
  kSdStatusWords = 16,
  kSdHexDigitsPerWord = 8,
  kSdCidProductChars = 5,
  kSdCsdStandardCapacity = 0, /* CSD version 1.0: the protected area counts in capacity units */
  kSdSectorBytes = 512
};

static inline int SdHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* 1 when the text starts with count words of 8 hexadecimal digits each. */
static inline int SdParseWords(const char* text, uint32_t* words, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t word = 0;
    for (int d = 0; d < kSdHexDigitsPerWord; ++d) {
      const int digit = SdHexDigit(*text++);
      if (digit < 0) return 0;
      word = (word << 4) | (uint32_t)digit;
    }
    words[i] = word;
  }
  return 1;
}

/* Bits high down to high - width + 1 (width at most 32) of a register of `count` words, numbered as
 * the SD rules number them: bit 0 is the last bit of the last word. */
static inline uint32_t SdBits(const uint32_t* words, int count, int high, int width) {
  uint32_t value = 0;
  for (int bit = high; bit > high - width; --bit) {
    value = (value << 1) | ((words[count - 1 - bit / 32] >> (bit % 32)) & 1u);
  }
  return value;
}

/* CID: who made the card, and when. */
static inline uint32_t SdCidManufacturerId(const uint32_t* cid) { return SdBits(cid, kSdCidWords, 127, 8); }
static inline uint32_t SdCidOemId(const uint32_t* cid) { return SdBits(cid, kSdCidWords, 119, 16); }
/* Character `index` (0 to 4) of the product name. */
static inline uint32_t SdCidProductChar(const uint32_t* cid, int index) {
  return SdBits(cid, kSdCidWords, 103 - 8 * index, 8);
}
static inline uint32_t SdCidRevision(const uint32_t* cid) { return SdBits(cid, kSdCidWords, 63, 8); }
static inline uint32_t SdCidSerial(const uint32_t* cid) { return SdBits(cid, kSdCidWords, 55, 32); }
/* Years since 2000, and the month 1 to 12. */
static inline uint32_t SdCidYear(const uint32_t* cid) { return SdBits(cid, kSdCidWords, 19, 8); }
static inline uint32_t SdCidMonth(const uint32_t* cid) { return SdBits(cid, kSdCidWords, 11, 4); }

/* CSD: the card's size. The structure is 0 for version 1.0 (standard capacity), 1 for 2.0 (high and
 * extended capacity), 2 for 3.0 (ultra capacity). */
static inline uint32_t SdCsdStructure(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 127, 2); }
static inline uint32_t SdCsdReadBlockLength(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 83, 4); }
static inline uint32_t SdCsdSizeVersion1(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 73, 12); }
static inline uint32_t SdCsdSizeMultiplier(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 49, 3); }
static inline uint32_t SdCsdSizeVersion2(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 69, 22); }
static inline uint32_t SdCsdSizeVersion3(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 75, 28); }
static inline uint32_t SdCsdPermanentWriteProtect(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 13, 1); }
static inline uint32_t SdCsdTemporaryWriteProtect(const uint32_t* csd) { return SdBits(csd, kSdCsdWords, 12, 1); }

/* SCR: the version of the SD rules the card follows, and what it supports. */
static inline uint32_t SdScrStructure(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 63, 4); }
static inline uint32_t SdScrSpec(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 59, 4); }
static inline uint32_t SdScrDataAfterErase(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 55, 1); }
static inline uint32_t SdScrBusWidths(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 51, 4); }
static inline uint32_t SdScrSpec3(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 47, 1); }
static inline uint32_t SdScrSpec4(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 42, 1); }
static inline uint32_t SdScrSpecX(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 41, 4); }
static inline uint32_t SdScrCommands(const uint32_t* scr) { return SdBits(scr, kSdScrWords, 35, 4); }

/* SD status: speed classes, allocation unit and erase figures. Sizes and classes are codes here. */
static inline uint32_t SdStatusBusWidth(const uint32_t* s) { return SdBits(s, kSdStatusWords, 511, 2); }
static inline uint32_t SdStatusSecuredMode(const uint32_t* s) { return SdBits(s, kSdStatusWords, 509, 1); }
static inline uint32_t SdStatusCardType(const uint32_t* s) { return SdBits(s, kSdStatusWords, 495, 16); }
static inline uint32_t SdStatusProtectedArea(const uint32_t* s) { return SdBits(s, kSdStatusWords, 479, 32); }
static inline uint32_t SdStatusSpeedClass(const uint32_t* s) { return SdBits(s, kSdStatusWords, 447, 8); }
static inline uint32_t SdStatusPerformanceMove(const uint32_t* s) { return SdBits(s, kSdStatusWords, 439, 8); }
static inline uint32_t SdStatusAuSize(const uint32_t* s) { return SdBits(s, kSdStatusWords, 431, 4); }
static inline uint32_t SdStatusEraseSize(const uint32_t* s) { return SdBits(s, kSdStatusWords, 423, 16); }
static inline uint32_t SdStatusEraseTimeout(const uint32_t* s) { return SdBits(s, kSdStatusWords, 407, 6); }
static inline uint32_t SdStatusEraseOffset(const uint32_t* s) { return SdBits(s, kSdStatusWords, 401, 2); }
static inline uint32_t SdStatusUhsGrade(const uint32_t* s) { return SdBits(s, kSdStatusWords, 399, 4); }
static inline uint32_t SdStatusUhsAuSize(const uint32_t* s) { return SdBits(s, kSdStatusWords, 395, 4); }
static inline uint32_t SdStatusVideoClass(const uint32_t* s) { return SdBits(s, kSdStatusWords, 391, 8); }
static inline uint32_t SdStatusVideoAuSize(const uint32_t* s) { return SdBits(s, kSdStatusWords, 377, 10); }
static inline uint32_t SdStatusAppClass(const uint32_t* s) { return SdBits(s, kSdStatusWords, 339, 4); }
static inline uint32_t SdStatusPerformanceEnhance(const uint32_t* s) { return SdBits(s, kSdStatusWords, 335, 8); }
static inline uint32_t SdStatusDiscard(const uint32_t* s) { return SdBits(s, kSdStatusWords, 313, 1); }
static inline uint32_t SdStatusFule(const uint32_t* s) { return SdBits(s, kSdStatusWords, 312, 1); }

/* The protected area in bytes. A standard-capacity card gives it in units of its capacity multiplier
 * times its block length, a high-capacity card in bytes. */
static inline uint64_t SdProtectedAreaBytes(const uint32_t* status, const uint32_t* csd) {
  const uint64_t area = SdStatusProtectedArea(status);
  if (SdCsdStructure(csd) != kSdCsdStandardCapacity) return area;
  return area << (SdCsdSizeMultiplier(csd) + 2 + SdCsdReadBlockLength(csd));
}

/* Protected-area sectors of 512 bytes from the two texts; 0 when either register cannot be read. */
static inline uint32_t SdProtectedSectors(const char* statusText, const char* csdText) {
  uint32_t status[kSdStatusWords];
  uint32_t csd[kSdCsdWords];
  if (!SdParseWords(statusText, status, kSdStatusWords) || !SdParseWords(csdText, csd, kSdCsdWords)) return 0;
  const uint64_t sectors = SdProtectedAreaBytes(status, csd) / kSdSectorBytes;
  return sectors > UINT32_MAX ? UINT32_MAX : (uint32_t)sectors;
}

#endif
