// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/system_kind.h"

namespace cardwright {
namespace {

constexpr uint32_t kVistaMajor = 6;

// Linux is this build's supported system, and its volume operations act. Of the Windows versions that
// start-up lets through, 5.1 and 5.2 lock volumes and 6.x does not need to.
SystemKind KindOf(const platform::VersionRecord& record) {
  if (record.platformId == platform::kPlatformWin32Nt && record.major == kVistaMajor) return SystemKind::VistaClass;
  return SystemKind::XpClass;
}

}  // namespace

SystemKind SystemClassifier::ClassifySystem() {
  if (!known_) {
    platform::VersionRecord record;
    if (!version_.QueryVersion(record)) return SystemKind::XpClass;
    kind_ = KindOf(record);
    known_ = true;
  }
  return kind_;
}

}  // namespace cardwright
