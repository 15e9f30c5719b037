#pragma once

#include <string>
#include <utility>

#include "cardwright/platform/access_service.h"

namespace cardwright::platform {

// The access service is a systemd unit; its pipe is a Unix stream socket.
class LinuxAccessService final : public AccessService {
 public:
  explicit LinuxAccessService(std::string systemctl = "/usr/bin/systemctl") : systemctl_(std::move(systemctl)) {}

  // Asks systemd whether the unit runs, and if not, to start it, without asking for a password.
  ServiceStart StartService(const std::string& unit) override;
  // Connects to the socket at that path and closes the connection at once.
  bool ProbePipe(const std::string& socketPath) override;

 private:
  std::string systemctl_;
};

}  // namespace cardwright::platform
