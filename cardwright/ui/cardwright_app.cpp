// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/cardwright_app.h"

#include <QString>

#include "cardwright/device/system_checks.h"
#include "cardwright/resources/language_choice.h"
#include "cardwright/resources/string_table.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/message_box.h"

namespace cardwright {

CCardwrightApp::CCardwrightApp(platform::Platform& platform, platform::DriveMap& map,
                               std::vector<std::string> arguments)
    : platform_(platform), map_(map), arguments_(std::move(arguments)) {}

CCardwrightApp::~CCardwrightApp() = default;

bool CCardwrightApp::InitInstance() {
  resources_.FreeLanguage();
  if (auto library = ChooseLanguageLibrary(platform_.language, platform_.libraries)) {
    resources_.Use(std::move(library));
  }

  switch (platform_.mutex.Create(kInstanceMutexName)) {
    case platform::MutexResult::Held:
      return Refuse(text::kCardInUse);
    case platform::MutexResult::AlreadyExists:
      mutexHandle_ = true;
      return Refuse(text::kCardInUseMeanwhile);
    case platform::MutexResult::Created:
      mutexHandle_ = true;
      break;
    case platform::MutexResult::Failed:
      break;
  }

  if (!CheckSupportedSystem(platform_.version)) return Refuse(text::kUnsupportedSystem);
  if (QueryAdminLevel(platform_.rights) < kAdminAdministrator) {
    StartAccessService(platform_.service);
    if (!ProbeAccessPipe(platform_.service)) return Refuse(text::kRightsMissing);
  }

  std::string error;
  if (!ReadCommandLine(arguments_, switches_, error) || !AddCards(error)) {
    AppMessageBox(QString::fromStdString(error));
    return false;
  }

  device_ = std::make_unique<DeviceState>(platform_, switches_.retryMode);
  if (device_->selector.LoadPrimaryVariant() != kPrimaryLoaded) return Refuse(text::kLibraryMissing);

  CCardwrightDlg dialog({*device_, engine_, run_, resources_, clock_, switches_.retryMode, switches_.checkApiMode});
  dialog.exec();
  return false;
}

int CCardwrightApp::ExitInstance() {
  if (device_) device_->selector.UnloadVariant();
  resources_.FreeLanguage();
  if (mutexHandle_) {
    platform_.mutex.Release();
    mutexHandle_ = false;
  }
  return 0;
}

int CCardwrightApp::Run() {
  InitInstance();
  return ExitInstance();
}

LibraryVariant CCardwrightApp::HostLibrary() const {
  return device_ ? device_->selector.Variant() : LibraryVariant::None;
}

bool CCardwrightApp::Refuse(int id) {
  AppMessageBox(QString::fromStdString(resources_.LoadString(id)));
  return false;
}

// Each card named on the command line becomes a drive before the drive list is first built.
bool CCardwrightApp::AddCards(std::string& error) {
  for (const std::string& card : switches_.cards) {
    char letter = 0;
    if (!map_.AddCard(card, letter, error)) {
      error = "--card " + card + ": " + error;
      return false;
    }
  }
  return true;
}

}  // namespace cardwright
