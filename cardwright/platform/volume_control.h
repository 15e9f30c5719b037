// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace cardwright::platform {

// The system's hold on a drive's volume: keeping file systems off a card while it is written. Handles
// are >= 0.
class VolumeControl {
 public:
  virtual ~VolumeControl() = default;

  // A handle on the volume of drive n (1 = A:), or -1.
  [[nodiscard]] virtual int Open(int driveNumber) = 0;
  // Exclusive access: nobody else may mount or lock the drive while it is held.
  [[nodiscard]] virtual bool Lock(int handle) = 0;
  // Unmounts every file system mounted from the drive. True when none stays mounted; otherwise
  // `stillMounted` holds the mount points of those that stay (a busy one, or one mounted again).
  [[nodiscard]] virtual bool Dismount(int handle, std::vector<std::string>& stillMounted) = 0;
  [[nodiscard]] virtual bool Unlock(int handle) = 0;
  virtual void Close(int handle) = 0;
};

}  // namespace cardwright::platform
