// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/library_selector.h"
#include "cardwright/device/host_entry_binding.h"
#include "cardwright/device/host_opener.h"
#include "cardwright/device/volume_slot.h"

namespace cardwright {

int LockProbe(platform::LibraryLoader& loader, VolumeSlot& slot, uint16_t driveNumber, platform::DeviceBroker* broker) {
  // A module of its own: the selector's entry table stays as it is.
  void* module = loader.Load(kAlternateLibraryFile);
  if (module == nullptr) return 0;
  DDSysInitFn sysInit = nullptr;
  DDInitFn init = nullptr;
  DDFiniFn fini = nullptr;
  DDSysFiniFn sysFini = nullptr;
  if (!BindEntry(loader, module, "DDSysInit", sysInit) || !BindEntry(loader, module, "DDInit", init) ||
      !BindEntry(loader, module, "DDFini", fini) || !BindEntry(loader, module, "DDSysFini", sysFini)) {
    loader.Free(module);
    return 0;
  }
  if (broker != nullptr) RegisterHostOpener(loader, module, "", *broker);
  if (sysInit() != 0) {
    loader.Free(module);
    return 0;
  }
  uint32_t handle = 0;
  if (init(&handle, driveNumber) != 0) {
    sysFini();
    loader.Free(module);
    return 0;
  }

  int answer = 0;
  slot.Empty();
  if (slot.OpenVolume(driveNumber) == kVolumeOk) {
    answer = slot.LockVolume(driveNumber) == kVolumeOk && slot.UnlockVolume(driveNumber) == kVolumeOk ? 1 : 0;
    slot.CloseVolume();
  }

  slot.Empty();
  fini(handle);
  sysFini();
  loader.Free(module);
  return answer;
}

}  // namespace cardwright
