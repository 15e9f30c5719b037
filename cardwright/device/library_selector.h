// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "cardwright/device/sector_device.h"
#include "cardwright/platform/device_broker.h"
#include "cardwright/platform/library_loader.h"
#include "sdhost/sd_host_api.h"

namespace cardwright {

// One pointer per host-library entry, shared by both variants and filled when one loads.
struct HostEntries {
  DDSysInitFn sysInit = nullptr;
  DDSysFiniFn sysFini = nullptr;
  DDInitFn init = nullptr;
  DDFiniFn fini = nullptr;
  DDIdentifyFn identify = nullptr;
  DDSecureIdentifyFn secureIdentify = nullptr;
  DDReadPTFn read = nullptr;
  DDWritePTFn write = nullptr;
  DDChkSDCardFn checkCard = nullptr;
  DDEraseFn erase = nullptr;      // Alternate only, and may be missing there
  DDGetMIDFn getMid = nullptr;    // Alternate only
  DrvLockFn drvLock = nullptr;    // Primary only; never called
  DrvLockFn drvLock2 = nullptr;
  DrvLockFn drvUnlock = nullptr;
};

inline constexpr const char* kAlternateLibraryFile = "liblumecore.so";
inline constexpr const char* kPrimaryLibraryFile = "libvantor.so";
inline constexpr const char* kPrimaryRetryLibraryFile = "libvantorretry.so";

// What LoadPrimaryVariant answers when the Primary library is loaded.
inline constexpr int kPrimaryLoaded = 2;

// Which host library is loaded, and switching between the two.
class LibrarySelector {
 public:
  // With a broker, every library loaded opens drives through it.
  LibrarySelector(platform::LibraryLoader& loader, bool retryMode, platform::DeviceBroker* broker = nullptr);
  ~LibrarySelector();
  LibrarySelector(const LibrarySelector&) = delete;
  LibrarySelector& operator=(const LibrarySelector&) = delete;

  // kPrimaryLoaded when Primary is now loaded; otherwise the variant stays and its value is the result.
  [[nodiscard]] int LoadPrimaryVariant();
  // Unloads what is loaded; always 1.
  int UnloadVariant();
  // 1 when the other variant is now loaded, 0 when it failed to load (nothing is loaded then); from
  // None, the result of LoadPrimaryVariant.
  int SwitchVariant();

  LibraryVariant Variant() const { return variant_; }
  const HostEntries& Entries() const { return entries_; }
  platform::LibraryLoader& Loader() { return loader_; }
  platform::DeviceBroker* Broker() { return broker_; }

 private:
  [[nodiscard]] int LoadPrimaryFile();    // 0 loaded, 1 missing file or entry, 2 refused its system init
  [[nodiscard]] int LoadAlternateFile();  // likewise
  void UnloadPrimaryFile();
  void UnloadAlternateFile();
  // The nine calls both files export, each under the file's prefix; true when the module has them all.
  [[nodiscard]] bool BindCalls(void* module, const std::string& prefix, HostEntries& entries);
  // A file whose entries are bound stays loaded only when its system init succeeds.
  [[nodiscard]] int StartFile(void* module, const HostEntries& entries, void*& loadedModule);

  platform::LibraryLoader& loader_;
  bool retryMode_;
  platform::DeviceBroker* broker_;
  LibraryVariant variant_ = LibraryVariant::None;
  HostEntries entries_;
  void* primaryModule_ = nullptr;
  void* alternateModule_ = nullptr;
};

}  // namespace cardwright
