// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cardwright/device/file_sector_device.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/platform/clock.h"

namespace cardwright::testing {

// Formats an image file the way the Format button formats a card: a partition table and the file
// system that the image's size gets.
inline void FormatImage(const std::filesystem::path& image, std::u16string label) {
  int status = 0;
  std::string error;
  const std::unique_ptr<FileSectorDevice> card = FileSectorDevice::Open(image.string(), status, error);
  ASSERT_TRUE(card) << error;
  RunFlags flags;
  EngineState state;
  const SystemClock clock;
  EngineRun run{*card, flags, nullptr, clock, state};
  const EngineResult result = FormatCard(run, label, false);
  ASSERT_TRUE(result == EngineResult::Ok || result == EngineResult::TableReplaced) << static_cast<int>(result);
  ASSERT_EQ(card->Flush(), 0);
}

}  // namespace cardwright::testing
