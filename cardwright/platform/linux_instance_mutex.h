// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/platform/instance_mutex.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

// The mutex is an exclusive flock on a file named after it in the user's own run folder (the drive
// map's folder, which only that user may write): no other user can take the name first and keep the
// program from starting, and the kernel lets the lock go when the holder closes it or ends, however
// it ends.
class LinuxInstanceMutex final : public InstanceMutex {
 public:
  // Created when this process now holds the lock; Held when another holds it; Failed when the run
  // folder is missing, not the user's own, or the file cannot be made.
  MutexResult Create(const std::string& name) override;
  void Release() override { holder_.Reset(); }

 private:
  UniqueFd holder_;
};

}  // namespace cardwright::platform
