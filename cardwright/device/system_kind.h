// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cardwright/platform/system_version.h"

namespace cardwright {

// The two families of supported systems; volume locking differs between them.
enum class SystemKind : int { XpClass = 1, VistaClass = 2 };

// Classifies the system on the first call that gets an answer and keeps that answer. While the system
// does not answer, the volume operations act as for XpClass.
class SystemClassifier {
 public:
  explicit SystemClassifier(platform::SystemVersion& version) : version_(version) {}
  SystemKind ClassifySystem();

 private:
  platform::SystemVersion& version_;
  bool known_ = false;
  SystemKind kind_ = SystemKind::XpClass;
};

}  // namespace cardwright
