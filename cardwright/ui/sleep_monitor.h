// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

namespace cardwright {

// Tells the system's power broadcasts: the login manager's notice that the machine goes to sleep
// (a suspend) or has woken from it (a resume from suspend). Without a system bus nothing comes.
class SleepMonitor final : public QObject {
  Q_OBJECT

 public:
  explicit SleepMonitor(QObject* parent = nullptr);
  bool Listening() const { return listening_; }

 Q_SIGNALS:
  // The event number of the broadcast (kPowerSuspend, kPowerResumeSuspend).
  void PowerBroadcast(int event);

 private Q_SLOTS:
  void OnPrepareForSleep(bool sleeping);

 private:
  bool listening_ = false;
};

}  // namespace cardwright
