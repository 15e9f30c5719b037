#pragma once

namespace cardwright {

enum class FormatType : int { Quick = 0, FullOverwrite = 1, FullOverwriteErase = 2, FullErase = 3 };

// How the next format runs. The program keeps one, starting from these values at every start.
struct FormatOptions {
  FormatType formatType = FormatType::Quick;
  int sizeAdjustment = 0;       // 1: the format size is adjusted to whole cylinders
  int sizeAdjustAvailable = 1;  // whether "ON" may be offered
};

}  // namespace cardwright
