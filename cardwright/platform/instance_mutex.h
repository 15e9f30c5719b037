// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace cardwright::platform {

// Created: this process holds the name now. Held: another program held it when asked. AlreadyExists:
// another program took it between that question and the creation.
enum class MutexResult { Created, Held, AlreadyExists, Failed };

// A named mutex shared with other programs; held until Release or the end of the process.
class InstanceMutex {
 public:
  virtual ~InstanceMutex() = default;
  virtual MutexResult Create(const std::string& name) = 0;
  virtual void Release() = 0;
};

}  // namespace cardwright::platform
