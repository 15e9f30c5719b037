// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/host_opener.h"

#include <cerrno>

#include "cardwright/device/host_entry_binding.h"
#include "cardwright/device/io_halt.h"
#include "sdhost/sd_host_api.h"

namespace cardwright {
namespace {

int OpenThroughBroker(uint32_t driveNumber, int flags, void* context) {
  platform::UniqueFd fd;
  const int error = static_cast<platform::DeviceBroker*>(context)->OpenDrive(static_cast<int>(driveNumber), flags, fd);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return fd.Release();
}

int HaltRequested() { return IoHaltRequested() ? 1 : 0; }

}  // namespace

void RegisterHostOpener(platform::LibraryLoader& loader, void* module, const std::string& prefix,
                        platform::DeviceBroker& broker) {
  DDRegisterOpenerFn registerOpener = nullptr;
  if (BindEntry(loader, module, (prefix + "DDRegisterOpener").c_str(), registerOpener)) {
    registerOpener(&OpenThroughBroker, &broker);
  }
  DDRegisterHaltFn registerHalt = nullptr;
  if (BindEntry(loader, module, (prefix + "DDRegisterHalt").c_str(), registerHalt)) registerHalt(&HaltRequested);
}

}  // namespace cardwright
