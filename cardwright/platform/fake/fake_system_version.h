// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/system_version.h"

namespace cardwright::platform {

// For tests: the Windows versions this build never runs on, and a version query that fails. Counts
// the queries.
class FakeSystemVersion final : public SystemVersion {
 public:
  FakeSystemVersion() = default;
  FakeSystemVersion(uint32_t major, uint32_t minor, uint32_t platformId = kPlatformWin32Nt)
      : record_{major, minor, platformId, kProductWorkstation} {}

  bool QueryVersion(VersionRecord& record) override {
    ++queries_;
    if (!answers_) return false;
    record = record_;
    return true;
  }

  void SetAnswers(bool answers) { answers_ = answers; }
  void SetRecord(const VersionRecord& record) { record_ = record; }
  int Queries() const { return queries_; }

 private:
  VersionRecord record_{};
  bool answers_ = true;
  int queries_ = 0;
};

}  // namespace cardwright::platform
