// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include "cardwright/platform/disk_arrivals.h"

class QSocketNotifier;

namespace cardwright {

// Tells when a volume arrives or goes: a block device added or removed, or a medium put into or
// taken out of a reader. Listens to the device manager's events; where there is none, nothing comes.
class VolumeMonitor final : public QObject {
  Q_OBJECT

 public:
  explicit VolumeMonitor(QObject* parent = nullptr);
  ~VolumeMonitor() override;
  VolumeMonitor(const VolumeMonitor&) = delete;
  VolumeMonitor& operator=(const VolumeMonitor&) = delete;

  bool Listening() const { return notifier_ != nullptr; }

 Q_SIGNALS:
  void VolumeChanged();

 private:
  void ReadEvents();

  platform::UdevDiskArrivals arrivals_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace cardwright
