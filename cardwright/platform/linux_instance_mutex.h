// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/platform/instance_mutex.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// The mutex is a datagram socket bound to the name in the abstract Unix namespace: the kernel frees
// the name when the holder closes it or ends, however it ends.
class LinuxInstanceMutex final : public InstanceMutex {
 public:
  // Created when this process now holds the name; Held when a connection to another holder
  // succeeds; AlreadyExists when another socket bound the name between that probe and the bind.
  MutexResult Create(const std::string& name) override;
  void Release() override { holder_.Reset(); }

 private:
  UniqueFd holder_;
};

}  // namespace cardwright::platform
