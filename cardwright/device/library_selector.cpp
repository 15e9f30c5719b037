#include "cardwright/device/library_selector.h"

#include <cstdio>

#include "cardwright/device/host_entry_binding.h"

namespace cardwright {
namespace {

constexpr int kLoaded = 0;
constexpr int kFileMissing = 1;  // the file did not load or lacks a required entry
constexpr int kInitRefused = 2;  // its system init answered nonzero

}  // namespace

LibrarySelector::LibrarySelector(platform::LibraryLoader& loader, bool retryMode)
    : loader_(loader), retryMode_(retryMode) {}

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
  // All twelve are required, the drive-lock entries too although nothing calls them. The erase and
  // manufacturer-id entries live only in the Alternate file and stay empty.
  const bool complete = BindEntry(loader_, module, "SD_W2k_DDSysInit", entries.sysInit) &&
                        BindEntry(loader_, module, "SD_W2k_DDSysFini", entries.sysFini) &&
                        BindEntry(loader_, module, "SD_W2k_DDInit", entries.init) &&
                        BindEntry(loader_, module, "SD_W2k_DDFini", entries.fini) &&
                        BindEntry(loader_, module, "SD_W2k_DDIdentify", entries.identify) &&
                        BindEntry(loader_, module, "SD_W2k_DDSecureIdentify", entries.secureIdentify) &&
                        BindEntry(loader_, module, "SD_W2k_DDReadPT", entries.read) &&
                        BindEntry(loader_, module, "SD_W2k_DDWritePT", entries.write) &&
                        BindEntry(loader_, module, "SD_W2k_DDChkSDCard", entries.checkCard) &&
                        BindEntry(loader_, module, "SD_W2k_DrvLock", entries.drvLock) &&
                        BindEntry(loader_, module, "SD_W2k_DrvLock2", entries.drvLock2) &&
                        BindEntry(loader_, module, "SD_W2k_DrvUnlock", entries.drvUnlock);
  if (!complete) {
    std::fputs(" GetProcAddress Error \n", stdout);
    loader_.Free(module);
    return kFileMissing;
  }
  if (entries.sysInit() != 0) {
    loader_.Free(module);
    return kInitRefused;
  }
  primaryModule_ = module;
  entries_ = entries;
  return kLoaded;
}

int LibrarySelector::LoadAlternateFile() {
  void* module = loader_.Load(kAlternateLibraryFile);
  if (module == nullptr) return kFileMissing;
  HostEntries entries;
  const bool complete = BindEntry(loader_, module, "DDSysInit", entries.sysInit) &&
                        BindEntry(loader_, module, "DDSysFini", entries.sysFini) &&
                        BindEntry(loader_, module, "DDInit", entries.init) &&
                        BindEntry(loader_, module, "DDFini", entries.fini) &&
                        BindEntry(loader_, module, "DDIdentify", entries.identify) &&
                        BindEntry(loader_, module, "DDSecureIdentify", entries.secureIdentify) &&
                        BindEntry(loader_, module, "DDReadPT", entries.read) &&
                        BindEntry(loader_, module, "DDWritePT", entries.write) &&
                        BindEntry(loader_, module, "DDGetMID", entries.getMid) &&
                        BindEntry(loader_, module, "DDChkSDCard", entries.checkCard);
  if (!complete) {
    loader_.Free(module);
    return kFileMissing;
  }
  BindEntry(loader_, module, "DDErase", entries.erase);  // may be missing: flash erase is then unsupported
  if (entries.sysInit() != 0) {
    loader_.Free(module);
    return kInitRefused;
  }
  alternateModule_ = module;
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
