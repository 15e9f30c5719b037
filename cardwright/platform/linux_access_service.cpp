#include "cardwright/platform/linux_access_service.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "cardwright/platform/run_program.h"
#include "cardwright/platform/unique_fd.h"

namespace cardwright::platform {

ServiceStart LinuxAccessService::StartService(const std::string& unit) {
  if (RunProgram(systemctl_, {"is-active", "--quiet", "--", unit}, ToolEnvironment()) == 0) {
    return ServiceStart::AlreadyRunning;
  }
  if (RunProgram(systemctl_, {"start", "--no-ask-password", "--", unit}, ToolEnvironment()) == 0) {
    return ServiceStart::Started;
  }
  return ServiceStart::Failed;
}

bool LinuxAccessService::ProbePipe(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return connection.Valid() &&
         ::connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace cardwright::platform
