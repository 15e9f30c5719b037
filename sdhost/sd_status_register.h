/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The protected area of an SD card, from the registers the kernel shows for it in sysfs: the SD status
 * ("ssr": 512 bits as 16 hexadecimal words, most significant first) and the CSD ("csd": 128 bits as
 * 4 words). Shared by the library and its tests; C and C++ alike. */
#ifndef SDHOST_SD_STATUS_REGISTER_H
#define SDHOST_SD_STATUS_REGISTER_H

#include <stdint.h>

enum {
  kSdStatusWords = 16,
  kSdCsdWords = 4,
  kSdHexDigitsPerWord = 8,
  kSdProtectedAreaWord = 1,         /* SIZE_OF_PROTECTED_AREA: SD status bits 479:448 */
  kSdCsdStructureShift = 30,        /* CSD_STRUCTURE: CSD bits 127:126, in word 0 */
  kSdCsdStandardCapacity = 0,       /* CSD version 1.0: the area counts in capacity units */
  kSdCsdReadBlockLengthShift = 16,  /* READ_BL_LEN: CSD bits 83:80, in word 1 */
  kSdCsdReadBlockLengthMask = 0xF,
  kSdCsdSizeMultiplierShift = 15,   /* C_SIZE_MULT: CSD bits 49:47, in word 2 */
  kSdCsdSizeMultiplierMask = 0x7,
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

/* Protected-area sectors of 512 bytes; 0 when either register cannot be read. A standard-capacity card
 * gives the area in units of its capacity multiplier times its block length, a high-capacity card in
 * bytes. */
static inline uint32_t SdProtectedSectors(const char* statusText, const char* csdText) {
  uint32_t status[kSdStatusWords];
  uint32_t csd[kSdCsdWords];
  if (!SdParseWords(statusText, status, kSdStatusWords) || !SdParseWords(csdText, csd, kSdCsdWords)) return 0;
  uint64_t bytes = status[kSdProtectedAreaWord];
  if ((csd[0] >> kSdCsdStructureShift) == kSdCsdStandardCapacity) {
    const uint32_t blockLength = (csd[1] >> kSdCsdReadBlockLengthShift) & kSdCsdReadBlockLengthMask;
    const uint32_t multiplier = (csd[2] >> kSdCsdSizeMultiplierShift) & kSdCsdSizeMultiplierMask;
    bytes <<= multiplier + 2 + blockLength;
  }
  const uint64_t sectors = bytes / kSdSectorBytes;
  return sectors > UINT32_MAX ? UINT32_MAX : (uint32_t)sectors;
}

#endif
