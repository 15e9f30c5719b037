// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_instance_mutex.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace cardwright::platform {

MutexResult LinuxInstanceMutex::Create(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The abstract namespace: a leading zero byte, then the name, no terminator.
  if (name.empty() || name.size() + 1 > sizeof address.sun_path) return MutexResult::Failed;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  const auto* raw = reinterpret_cast<const sockaddr*>(&address);

  const UniqueFd probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.Valid()) return MutexResult::Failed;
  if (::connect(probe.Get(), raw, length) == 0) return MutexResult::Held;

  UniqueFd holder(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!holder.Valid()) return MutexResult::Failed;
  if (::bind(holder.Get(), raw, length) != 0) {
    return errno == EADDRINUSE ? MutexResult::AlreadyExists : MutexResult::Failed;
  }
  holder_ = std::move(holder);
  return MutexResult::Created;
}

}  // namespace cardwright::platform
