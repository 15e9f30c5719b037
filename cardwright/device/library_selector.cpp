// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/device/library_selector.h"

#include <cstdio>
#include <string>

#include "cardwright/device/host_entry_binding.h"
#include "cardwright/device/host_opener.h"

namespace cardwright {
namespace {

constexpr int kLoaded = 0;
constexpr int kFileMissing = 1;  // the file did not load or lacks a required entry
constexpr int kInitRefused = 2;  // its system init answered nonzero

}  // namespace

LibrarySelector::LibrarySelector(platform::LibraryLoader& loader, bool retryMode, platform::DeviceBroker* broker)
    : loader_(loader), retryMode_(retryMode), broker_(broker) {}

LibrarySelector::~LibrarySelector() { UnloadVariant(); }

int LibrarySelector::LoadPrimaryVariant() {
  if (LoadPrimaryFile() != kLoaded) return static_cast<int>(variant_);
  variant_ = LibraryVariant::Primary;
  return static_cast<int>(LibraryVariant::Primary);
}

int LibrarySelector::UnloadVariant() {
  if (alternateModule_ != nullptr) UnloadAlternateFile();
  if (primaryModule_ != nullptr) UnloadPrimaryFile();
  variant_ = LibraryVariant::None;
  return 1;
}

int LibrarySelector::SwitchVariant() {
  switch (variant_) {
    case LibraryVariant::None:
      return LoadPrimaryVariant();
    case LibraryVariant::Alternate:
      UnloadVariant();
      if (LoadPrimaryFile() != kLoaded) return 0;
      variant_ = LibraryVariant::Primary;
      return 1;
    case LibraryVariant::Primary:
      UnloadVariant();
      if (LoadAlternateFile() != kLoaded) return 0;
      variant_ = LibraryVariant::Alternate;
      return 1;
  }
  return 0;
}

int LibrarySelector::LoadPrimaryFile() {
  void* module = loader_.Load(retryMode_ ? kPrimaryRetryLibraryFile : kPrimaryLibraryFile);
  if (module == nullptr) return kFileMissing;
  HostEntries entries;
  // The drive-lock entries are required too, although nothing calls them. The erase and
  // manufacturer-id entries live only in the Alternate file and stay empty.
  const bool complete = BindCalls(module, "SD_W2k_", entries) &&
                        BindEntry(loader_, module, "SD_W2k_DrvLock", entries.drvLock) &&
                        BindEntry(loader_, module, "SD_W2k_DrvLock2", entries.drvLock2) &&
                        BindEntry(loader_, module, "SD_W2k_DrvUnlock", entries.drvUnlock);
  if (!complete) {
    std::fputs(" GetProcAddress Error \n", stdout);
    loader_.Free(module);
    return kFileMissing;
  }
  if (broker_ != nullptr) RegisterHostOpener(loader_, module, "SD_W2k_", *broker_);
  return StartFile(module, entries, primaryModule_);
}

int LibrarySelector::LoadAlternateFile() {
  void* module = loader_.Load(kAlternateLibraryFile);
  if (module == nullptr) return kFileMissing;
  HostEntries entries;
  if (!BindCalls(module, "", entries) || !BindEntry(loader_, module, "DDGetMID", entries.getMid)) {
    loader_.Free(module);
    return kFileMissing;
  }
  // May be missing: flash erase is then unsupported.
  static_cast<void>(BindEntry(loader_, module, "DDErase", entries.erase));
  if (broker_ != nullptr) RegisterHostOpener(loader_, module, "", *broker_);
  return StartFile(module, entries, alternateModule_);
}

bool LibrarySelector::BindCalls(void* module, const std::string& prefix, HostEntries& entries) {
  const auto bind = [&](const char* name, auto& entry) {
    return BindEntry(loader_, module, (prefix + name).c_str(), entry);
  };
  return bind("DDSysInit", entries.sysInit) && bind("DDSysFini", entries.sysFini) && bind("DDInit", entries.init) &&
         bind("DDFini", entries.fini) && bind("DDIdentify", entries.identify) &&
         bind("DDSecureIdentify", entries.secureIdentify) && bind("DDReadPT", entries.read) &&
         bind("DDWritePT", entries.write) && bind("DDChkSDCard", entries.checkCard);
}

int LibrarySelector::StartFile(void* module, const HostEntries& entries, void*& loadedModule) {
  if (entries.sysInit() != 0) {
    loader_.Free(module);
    return kInitRefused;
  }
  loadedModule = module;
  entries_ = entries;
  return kLoaded;
}

void LibrarySelector::UnloadPrimaryFile() {
  loader_.Free(primaryModule_);
  primaryModule_ = nullptr;
  entries_ = HostEntries{};
}

void LibrarySelector::UnloadAlternateFile() {
  DDSysFiniFn sysFini = nullptr;
  if (BindEntry(loader_, alternateModule_, "DDSysFini", sysFini)) sysFini();
  loader_.Free(alternateModule_);
  alternateModule_ = nullptr;
  entries_ = HostEntries{};
}

}  // namespace cardwright
