// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cardwright/device/device_state.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/run_state.h"
#include "cardwright/platform/clock.h"
#include "cardwright/platform/drive_map.h"
#include "cardwright/platform/platform.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/ui/command_line.h"

namespace cardwright {

// The name of the mutex that keeps a second card program from starting.
inline constexpr char kInstanceMutexName[] = "TUNECHEST";

// The application: start-up checks, the main window run modally, and the clean-up after it. It holds
// what the program keeps for its whole life.
class CCardwrightApp {
 public:
  // `arguments` are those after the program name; `map` is the drive map that "--card" adds to.
  CCardwrightApp(platform::Platform& platform, platform::DriveMap& map, std::vector<std::string> arguments);
  ~CCardwrightApp();
  CCardwrightApp(const CCardwrightApp&) = delete;
  CCardwrightApp& operator=(const CCardwrightApp&) = delete;

  // The whole start-up, then the main window until it closes; a refusal shows its message and
  // stops. Always false: the program ends when it returns.
  bool InitInstance();
  // Unloads the host library, frees the language library and gives the mutex back; runs after
  // InitInstance whichever way that ended. The program's exit code.
  int ExitInstance();
  // InitInstance, then ExitInstance.
  int Run();

  const ProgramResources& Resources() const { return resources_; }
  const ProgramSwitches& Switches() const { return switches_; }
  bool HoldsInstanceMutex() const { return mutexHandle_; }
  // The host library loaded by start-up, or None.
  LibraryVariant HostLibrary() const;

 private:
  // Shows the message of `id` with no owner window; the step it ends returns false.
  bool Refuse(int id);
  bool AddCards(std::string& error);

  platform::Platform& platform_;
  platform::DriveMap& map_;
  std::vector<std::string> arguments_;
  ProgramSwitches switches_;
  ProgramResources resources_;
  bool mutexHandle_ = false;
  std::unique_ptr<DeviceState> device_;
  EngineState engine_;
  RunState run_;
  SystemClock clock_;
};

}  // namespace cardwright
