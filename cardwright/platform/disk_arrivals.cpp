// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/platform/disk_arrivals.h"

#include <libudev.h>

#include <cstring>
#include <optional>

namespace cardwright::platform {
namespace {

bool Is(const char* text, const char* expected) { return text != nullptr && std::strcmp(text, expected) == 0; }

// The arrival or removal of a volume: a disk or partition added or removed, or a reader whose
// medium changed. The other changes (a partition table read again, a device closed after writing)
// are not.
std::optional<DiskEvent::Kind> VolumeEventKind(udev_device* device) {
  const char* action = udev_device_get_action(device);
  if (Is(action, "add")) return DiskEvent::Kind::Sighted;
  if (Is(action, "remove")) return DiskEvent::Kind::Removed;
  if (Is(action, "change") && Is(udev_device_get_property_value(device, "DISK_MEDIA_CHANGE"), "1")) {
    return DiskEvent::Kind::Sighted;
  }
  return std::nullopt;
}

// udev answers only where its daemon runs; elsewhere (a container, an early boot) a monitor would
// wait for events that never come.
bool UdevRuns(udev* context) {
  udev_queue* queue = udev_queue_new(context);
  if (queue == nullptr) return false;
  const bool active = udev_queue_get_udev_is_active(queue) != 0;
  udev_queue_unref(queue);
  return active;
}

}  // namespace

UdevDiskArrivals::UdevDiskArrivals() {
  udev_ = udev_new();
  if (udev_ == nullptr || !UdevRuns(udev_)) return;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
}

UdevDiskArrivals::~UdevDiskArrivals() {
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

int UdevDiskArrivals::Descriptor() const { return monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1; }

// The monitor's socket does not block: every waiting event is read.
std::vector<DiskEvent> UdevDiskArrivals::Take() {
  std::vector<DiskEvent> events;
  if (monitor_ == nullptr) return events;
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const std::optional<DiskEvent::Kind> kind = VolumeEventKind(device);
    const char* name = udev_device_get_sysname(device);
    if (kind && name != nullptr) events.push_back({*kind, name});
    udev_device_unref(device);
  }
  return events;
}

}  // namespace cardwright::platform
