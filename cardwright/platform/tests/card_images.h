#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cardwright/device/file_sector_device.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/platform/clock.h"

namespace cardwright {

// A sparse image file of that many 512-byte sectors, nothing written.
inline void MakeBlankImage(const std::string& path, uint64_t sectors) {
  std::ofstream(path, std::ios::trunc).close();
  std::filesystem::resize_file(path, sectors * 512);
}

// An image formatted by the engine the way the Format button formats a card: a partition table and
// the file system the card's size gets.
inline void MakeFormattedImage(const std::string& path, uint64_t sectors, std::u16string label) {
  MakeBlankImage(path, sectors);
  int status = 0;
  std::string error;
  const std::unique_ptr<FileSectorDevice> card = FileSectorDevice::Open(path, status, error);
  ASSERT_TRUE(card) << error;
  RunFlags flags;
  EngineState state;
  const SystemClock clock;
  EngineRun run{*card, flags, nullptr, clock, state};
  const int result = FormatCard(run, label, false);
  ASSERT_TRUE(result == kFormatUnchangedTable || result == kFormatTableReplaced) << result;
  ASSERT_EQ(card->Flush(), 0);
}

// Runs a command of the test's own making; its exit status.
inline int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace cardwright
