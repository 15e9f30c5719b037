// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/volume_monitor.h"

#include <libudev.h>

#include <QSocketNotifier>
#include <cstring>

namespace cardwright {
namespace {

// The arrival or removal of a volume: a disk or partition added or removed, or a reader whose
// medium changed.
bool IsVolumeEvent(udev_device* device) {
  const char* action = udev_device_get_action(device);
  if (action == nullptr) return false;
  if (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0) return true;
  const char* mediaChange = udev_device_get_property_value(device, "DISK_MEDIA_CHANGE");
  return std::strcmp(action, "change") == 0 && mediaChange != nullptr && std::strcmp(mediaChange, "1") == 0;
}

}  // namespace

VolumeMonitor::VolumeMonitor(QObject* parent) : QObject(parent) {
  udev_ = udev_new();
  if (udev_ == nullptr) return;
  // Events after the device manager has handled them, so the device nodes exist.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    return;
  }
  notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &VolumeMonitor::ReadEvents);
}

VolumeMonitor::~VolumeMonitor() {
  delete notifier_;
  if (monitor_ != nullptr) udev_monitor_unref(monitor_);
  if (udev_ != nullptr) udev_unref(udev_);
}

// The monitor's socket does not block: every waiting event is read, one signal per volume event.
void VolumeMonitor::ReadEvents() {
  while (udev_device* device = udev_monitor_receive_device(monitor_)) {
    const bool volumeEvent = IsVolumeEvent(device);
    udev_device_unref(device);
    if (volumeEvent) Q_EMIT VolumeChanged();
  }
}

}  // namespace cardwright
