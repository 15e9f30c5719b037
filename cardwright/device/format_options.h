// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace cardwright {

enum class FormatType : int { Quick = 0, FullOverwrite = 1, FullOverwriteErase = 2, FullErase = 3 };

// How the next format runs. The program keeps one, starting from these values at every start.
struct FormatOptions {
  FormatType formatType = FormatType::Quick;
  int sizeAdjustment = 0;       // 1: the format size is adjusted to whole cylinders
  int sizeAdjustAvailable = 1;  // whether "ON" may be offered
  // Sectors in each flush region of a capacity check run before the erase; 0: no check. Only the
  // command line asks for one.
  uint32_t capacityCheckSectors = 0;
  // With the capacity check: a card that keeps less than it claims is laid out at the size it keeps.
  bool fitToUsable = false;
};

// For a card that does not confirm it can erase itself, the types that need a flash erase fall back:
// FullOverwriteErase to FullOverwrite, FullErase to Quick; the others stay.
inline void DropFlashErase(FormatOptions& options) {
  if (options.formatType == FormatType::FullOverwriteErase) options.formatType = FormatType::FullOverwrite;
  if (options.formatType == FormatType::FullErase) options.formatType = FormatType::Quick;
}

// The text id of the one-line description of the options that the main window shows.
inline int OptionDescriptionId(const FormatOptions& options) {
  const bool adjusted = options.sizeAdjustment != 0;
  switch (options.formatType) {
    case FormatType::Quick:
      return adjusted ? 233 : 232;
    case FormatType::FullOverwrite:
      return adjusted ? 237 : 236;
    case FormatType::FullErase:
      return adjusted ? 264 : 263;
    case FormatType::FullOverwriteErase:
      break;
  }
  return adjusted ? 235 : 234;
}

}  // namespace cardwright
