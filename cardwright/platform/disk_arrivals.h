// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

struct udev;
struct udev_monitor;

namespace cardwright::platform {

// A block device the device manager announced: added, or a reader whose medium was put in or taken
// out (Sighted; what it holds now is read from the system), or removed.
struct DiskEvent {
  enum class Kind { Sighted, Removed };
  Kind kind = Kind::Sighted;
  std::string name;  // the kernel name, "sdb" or "mmcblk0p1"
};

// Where block device events come from. The descriptor is readable while events wait to be taken.
class DiskArrivals {
 public:
  virtual ~DiskArrivals() = default;

  // -1 when no event can come.
  virtual int Descriptor() const = 0;
  // Every event that waits, oldest first; none when none waits.
  virtual std::vector<DiskEvent> Take() = 0;
};

// The device manager's events, after it has handled them, so the device nodes exist: every block
// device added or removed, and every reader whose medium changed. Where the device manager does not
// run, nothing comes (Descriptor is -1).
class UdevDiskArrivals final : public DiskArrivals {
 public:
  UdevDiskArrivals();
  ~UdevDiskArrivals() override;
  UdevDiskArrivals(const UdevDiskArrivals&) = delete;
  UdevDiskArrivals& operator=(const UdevDiskArrivals&) = delete;

  int Descriptor() const override;
  std::vector<DiskEvent> Take() override;

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

}  // namespace cardwright::platform
