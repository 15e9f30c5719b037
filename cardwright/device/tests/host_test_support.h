// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cardwright/device/sector_device.h"

namespace cardwright::testing {

inline constexpr uint16_t kDriveE = 5;
inline constexpr uint16_t kDriveF = 6;

// `sectors` sectors whose bytes tell them apart: sector s is filled with (first + s).
inline std::vector<uint8_t> SectorPattern(uint32_t sectors, uint8_t first) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(sectors) * kSectorBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(first + i / kSectorBytes);
  return bytes;
}

// Names the instances of a test that runs under each library variant.
inline std::string VariantName(const ::testing::TestParamInfo<LibraryVariant>& variant) {
  return variant.param == LibraryVariant::Primary ? "Primary" : "Alternate";
}

// A fault plan for the test builds of the host libraries while this lives; they read it when they start.
class FaultPlan {
 public:
  explicit FaultPlan(const std::string& plan) { ::setenv("SDHOST_FAULT_PLAN", plan.c_str(), 1); }
  ~FaultPlan() { ::unsetenv("SDHOST_FAULT_PLAN"); }
  FaultPlan(const FaultPlan&) = delete;
  FaultPlan& operator=(const FaultPlan&) = delete;
};

}  // namespace cardwright::testing
