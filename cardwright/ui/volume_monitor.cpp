// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/volume_monitor.h"

#include <QSocketNotifier>

namespace cardwright {

VolumeMonitor::VolumeMonitor(QObject* parent) : QObject(parent) {
  if (arrivals_.Descriptor() < 0) return;
  notifier_ = new QSocketNotifier(arrivals_.Descriptor(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &VolumeMonitor::ReadEvents);
}

VolumeMonitor::~VolumeMonitor() { delete notifier_; }

// One signal per volume event.
void VolumeMonitor::ReadEvents() {
  for (std::size_t events = arrivals_.Take().size(); events > 0; --events) Q_EMIT VolumeChanged();
}

}  // namespace cardwright
