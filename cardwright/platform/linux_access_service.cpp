// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/linux_access_service.h"

#include <dbus/dbus.h>
#include <stdlib.h>

#include <memory>

namespace cardwright::platform {
namespace {

struct ConnectionClose {
  void operator()(DBusConnection* bus) const {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

constexpr const char* kSystemBusAddress = "unix:path=/run/dbus/system_bus_socket";

// A connection of its own, so closing it leaves any other connection of the program as it is. The
// address is read at each call (the library's own system-bus lookup reads it once per process).
Connection SystemBus() {
  const char* given = ::secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
  DBusError error;
  dbus_error_init(&error);
  Connection bus(dbus_connection_open_private(given != nullptr && *given != '\0' ? given : kSystemBusAddress, &error));
  if (bus) {
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    if (!dbus_bus_register(bus.get(), &error)) bus.reset();
  }
  dbus_error_free(&error);
  return bus;
}

}  // namespace

ServiceStart LinuxAccessService::StartService(const std::string& busName) {
  if (!dbus_validate_bus_name(busName.c_str(), nullptr)) return ServiceStart::Failed;
  const Connection bus = SystemBus();
  if (!bus) return ServiceStart::Failed;
  DBusError error;
  dbus_error_init(&error);
  dbus_uint32_t reply = 0;
  const bool started = dbus_bus_start_service_by_name(bus.get(), busName.c_str(), 0, &reply, &error);
  dbus_error_free(&error);
  if (!started) return ServiceStart::Failed;
  return reply == DBUS_START_REPLY_ALREADY_RUNNING ? ServiceStart::AlreadyRunning : ServiceStart::Started;
}

bool LinuxAccessService::ProbePipe(const std::string& busName) {
  if (!dbus_validate_bus_name(busName.c_str(), nullptr)) return false;
  const Connection bus = SystemBus();
  if (!bus) return false;
  DBusError error;
  dbus_error_init(&error);
  const bool owned = dbus_bus_name_has_owner(bus.get(), busName.c_str(), &error);
  const bool answered = !dbus_error_is_set(&error);
  dbus_error_free(&error);
  return answered && owned;
}

}  // namespace cardwright::platform
