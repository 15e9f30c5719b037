// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/platform/access_service.h"

namespace cardwright::platform {

// The access service is a service on the system message bus (udisks2), known by its bus name; the
// bus starts it on request, and its "pipe" answers when the name has an owner.
class LinuxAccessService final : public AccessService {
 public:
  // Asks the bus to start the owner of the name; the bus says whether it ran already.
  ServiceStart StartService(const std::string& busName) override;
  // true when the name has an owner on the system bus.
  bool ProbePipe(const std::string& busName) override;
};

}  // namespace cardwright::platform
