// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/format/flash_erase.h"

#include <algorithm>
#include <cstdio>

#include "cardwright/device/host_opener.h"
#include "cardwright/device/host_status.h"
#include "cardwright/device/io_halt.h"
#include "cardwright/engine/card_geometry.h"
#include "cardwright/format/format_outcome.h"
#include "cardwright/resources/string_table.h"

namespace cardwright {
namespace {

void ShowFlashLine(ProgressSink& dialog, const std::string& tail) {
  dialog.ShowLine(ProgressLine::FlashErase, dialog.Texts().LoadString(text::kFlashErase) + tail);
}

struct EraseTarget {
  DDEraseFn erase;
  uint32_t handle;
  bool privateCopy;  // a power event seen after the last unit still counts as a cancel
  WriteRecord& record;  // an erase changes the card as a write does
};

// Erases units of 8192 sectors from sector 0 until the card's end, a refusal or a cancel.
int EraseLoop(const EraseTarget& target, uint32_t n, ProgressSink& dialog, uint32_t& notes) {
  RunFlags& flags = dialog.Flags();
  const uint64_t units = (uint64_t{n} + kEraseUnitSectors - 1) / kEraseUnitSectors;
  int result = 0;
  for (uint64_t u = 0; u < units; ++u) {
    if (flags.AbortRequested != 0) flags.CancelRequested = 1;
    if (flags.CancelRequested != 0) {
      ShowFlashLine(dialog, " CANCEL");
      notes |= kNoteFlashEraseSkipped;
      break;
    }
    const uint32_t first = static_cast<uint32_t>(u * kEraseUnitSectors);
    const uint32_t size = std::min(kEraseUnitSectors, n - first);
    if (IoHaltRequested()) {
      result = kHostInterrupted;
      break;
    }
    target.record.Note(first, size);
    result = target.erase(first, first + size - 1, target.handle);
    if (result != 0) {
      notes |= u == 0 ? kNoteFlashEraseUnsupported : kNoteFlashEraseFailed;
      break;
    }
    const uint32_t done = first + size;
    ShowFlashLine(dialog, FlashEraseFigures(uint64_t{done} * 100 / n, done, n));
  }
  if (target.privateCopy && flags.AbortRequested != 0) flags.CancelRequested = 1;
  if (flags.CancelRequested != 0) {
    ShowFlashLine(dialog, " CANCEL");
    notes |= kNoteFlashEraseSkipped;
  } else if (result == 0) {
    ShowFlashLine(dialog, FlashEraseFigures(100, n, n));
  }
  return result;
}

// The entries the private copy needs; all of them, or it is of no use.
struct PrivateCopy {
  DDInitFn init = nullptr;
  DDFiniFn fini = nullptr;
  DDSysInitFn sysInit = nullptr;
  DDSysFiniFn sysFini = nullptr;
  DDEraseFn erase = nullptr;
};

template <typename Fn>
bool LookUp(platform::LibraryLoader& loader, void* module, const char* name, Fn& entry) {
  entry = reinterpret_cast<Fn>(loader.Symbol(module, name));
  return entry != nullptr;
}

bool LookUpAll(platform::LibraryLoader& loader, void* module, PrivateCopy& copy) {
  return LookUp(loader, module, "DDInit", copy.init) && LookUp(loader, module, "DDFini", copy.fini) &&
         LookUp(loader, module, "DDSysInit", copy.sysInit) && LookUp(loader, module, "DDSysFini", copy.sysFini) &&
         LookUp(loader, module, "DDErase", copy.erase);
}

// The erase through a second copy of the Alternate library, beside the loaded Primary one. The
// volume is given up while the copy opens the card, and taken back afterwards on XpClass.
int PrivateCopyErase(DeviceState& device, uint16_t driveNumber, uint32_t n, ProgressSink& dialog, int lockProbe,
                     uint32_t& notes) {
  platform::LibraryLoader& loader = device.platform.libraries;
  VolumeSlot& slot = device.slot;
  void* module = loader.Load(kAlternateLibraryFile);
  PrivateCopy copy;
  if (module == nullptr || !LookUpAll(loader, module, copy)) {
    if (module != nullptr) loader.Free(module);
    notes |= kNoteFlashEraseUnsupported;
    return kFlashEraseNoPrivateCopy;
  }

  RegisterHostOpener(loader, module, "", device.platform.broker);
  // The volume is given up for the copy's own open, which tells whether it got the card.
  static_cast<void>(slot.UnlockVolume(driveNumber));
  if (slot.HoldsHandle()) slot.CloseVolume();
  const bool xpClass = device.system.ClassifySystem() == SystemKind::XpClass;
  const bool lockWhileErasing = xpClass && lockProbe == 1;

  int result = copy.sysInit();
  uint32_t handle = 0;
  if (result == 0) result = copy.init(&handle, driveNumber);
  if (result != 0) {
    notes |= kNoteFlashEraseUnsupported;
  } else if (lockWhileErasing && slot.OpenVolume(driveNumber) != kVolumeOk) {
    copy.fini(handle);
    copy.sysFini();
    loader.Free(module);
    return kFlashEraseVolumeNotReopened;
  } else {
    // The lock only keeps the system off the card while it erases; the erase goes on without it, and
    // the run takes the volume again before its last pass whatever these answer.
    if (lockWhileErasing) static_cast<void>(slot.LockVolume(driveNumber));
    result = EraseLoop({copy.erase, handle, true, device.context.Record()}, n, dialog, notes);
    if (lockWhileErasing) static_cast<void>(slot.UnlockVolume(driveNumber));
    copy.fini(handle);
  }
  copy.sysFini();
  loader.Free(module);

  if (xpClass) {
    // After a failed erase, whatever the system mounted meanwhile is taken off; the open below and
    // the run's check of its hold before the last pass decide whether the run still has the card.
    if (result != 0) {
      static_cast<void>(slot.OpenVolume(driveNumber));
      static_cast<void>(slot.DismountVolume(driveNumber));
    }
    if (slot.OpenVolume(driveNumber) != kVolumeOk) return kFlashEraseVolumeNotReopened;
    static_cast<void>(slot.LockVolume(driveNumber));
  }
  return result;
}

}  // namespace

std::string FlashEraseFigures(uint64_t percent, uint32_t done, uint32_t total) {
  char text[48];
  std::snprintf(text, sizeof text, " %3d%% [%8u / %8u]", static_cast<int>(std::min<uint64_t>(percent, 100)), done,
                total);
  return text;
}

int FlashErase(DeviceState& device, uint16_t driveNumber, ProgressSink& dialog, int lockProbe, uint32_t& notes) {
  CardContext& context = device.context;
  uint32_t n = 0;
  uint64_t totalSectors = 0;
  VolumeLayout geometry;
  if (const int status = QueryCardGeometry(context, n, totalSectors, geometry, false); status != 0) return status;

  if (context.Variant() == LibraryVariant::Alternate) {
    const DDEraseFn erase = device.selector.Entries().erase;
    if (erase == nullptr) {
      // A library without the erase call cannot erase: the report says so rather than "erased".
      notes |= kNoteFlashEraseUnsupported;
      return kFlashEraseNoEraseEntry;
    }
    return EraseLoop({erase, context.Handle(), false, context.Record()}, n, dialog, notes);
  }

  const bool vistaClass = device.system.ClassifySystem() == SystemKind::VistaClass;
  // The writes before the erase are best-effort ones that the final pass makes again, each already
  // waited for, so the close that hands the card over has nothing left to lose.
  if (vistaClass) static_cast<void>(context.CloseCardContext());
  const int result = PrivateCopyErase(device, driveNumber, n, dialog, lockProbe, notes);
  if (!vistaClass) return result;
  const int reopened = context.ReopenCardContext(driveNumber, kModeFormat);
  return result != 0 ? result : reopened;
}

}  // namespace cardwright
