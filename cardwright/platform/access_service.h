// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace cardwright::platform {

enum class ServiceStart { Started, AlreadyRunning, Failed };

// The card-access service that lets a user without rights reach cards, and its connection point.
class AccessService {
 public:
  virtual ~AccessService() = default;
  virtual ServiceStart StartService(const std::string& serviceName) = 0;
  // true when the service's pipe accepted a connection (closed again at once).
  virtual bool ProbePipe(const std::string& pipeName) = 0;
};

}  // namespace cardwright::platform
