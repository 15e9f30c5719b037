// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "cardwright/device/device_state.h"
#include "cardwright/platform/direct_device_broker.h"
#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/linux_access_service.h"
#include "cardwright/platform/linux_drives.h"
#include "cardwright/platform/linux_instance_mutex.h"
#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/platform/linux_system_version.h"
#include "cardwright/platform/linux_ui_language.h"
#include "cardwright/platform/linux_user_rights.h"
#include "cardwright/platform/linux_volume_control.h"
#include "cardwright/platform/tests/support/scratch.h"
#include "cardwright/platform/tests/sysfs_fixture.h"

namespace cardwright::testing {

// The device layer over the real host libraries, drive map, drives and volume control, on a sysfs tree
// without disks: the drives are the cards a test names. A test may hand in drives of its own.
class DeviceHarness {
 public:
  explicit DeviceHarness(const std::filesystem::path& libraryFolder = {}, platform::Drives* drives = nullptr)
      : loader_(libraryFolder.empty() ? std::make_unique<platform::LinuxLibraryLoader>()
                                      : std::make_unique<platform::LinuxLibraryLoader>(libraryFolder.string())),
        platform_{version_, rights_, service_, mutex_, language_, *loader_,
                  drives != nullptr ? *drives : linuxDrives_, volumes_, broker_},
        state(platform_, false) {}

  // Maps the card and answers its root path ("D:\").
  std::string AddCard(const std::filesystem::path& card) {
    char letter = 0;
    std::string error;
    if (!map_.AddCard(card.string(), letter, error)) return "card refused: " + error;
    return std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":\\";
  }
  std::filesystem::path Image(const std::string& name, uint64_t bytes) const { return fixture_.MakeImage(name, bytes); }
  const std::filesystem::path& Folder() const { return fixture_.Scratch().Path(); }

 private:
  platform::SysfsFixture fixture_;
  TestDriveMap mapDirectory_{fixture_.Scratch()};
  platform::DriveMap map_{mapDirectory_.Directory().string(), fixture_.Roots()};
  platform::LinuxDrives linuxDrives_{map_};
  platform::LinuxSystemVersion version_;
  platform::LinuxUserRights rights_;
  platform::LinuxAccessService service_;
  platform::LinuxInstanceMutex mutex_;
  platform::LinuxUiLanguage language_{platform::ProcessEnvironment()};
  std::unique_ptr<platform::LinuxLibraryLoader> loader_;
  platform::DirectDeviceBroker direct_;
  platform::HoldingBroker broker_{direct_};
  platform::LinuxVolumeControl volumes_{broker_};
  platform::Platform platform_;

 public:
  DeviceState state;
};

}  // namespace cardwright::testing
