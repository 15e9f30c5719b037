#pragma once

#include <string>

namespace cardwright::platform {

enum class MutexResult { Created, AlreadyExists, Failed };

// A named mutex shared with other programs; held until Release or the end of the process.
class InstanceMutex {
 public:
  virtual ~InstanceMutex() = default;
  virtual MutexResult Create(const std::string& name) = 0;
  virtual void Release() = 0;
};

}  // namespace cardwright::platform
