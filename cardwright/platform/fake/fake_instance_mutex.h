// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "cardwright/platform/instance_mutex.h"

namespace cardwright::platform {

// The instance mutex for tests that need an answer the real one gives only under a race (a mutex
// that appears between the probe and the creation) or a failure. Records names and releases.
class FakeInstanceMutex final : public InstanceMutex {
 public:
  MutexResult answer = MutexResult::Created;
  std::vector<std::string> created;
  int releases = 0;

  MutexResult Create(const std::string& name) override {
    created.push_back(name);
    return answer;
  }
  void Release() override { ++releases; }
};

}  // namespace cardwright::platform
