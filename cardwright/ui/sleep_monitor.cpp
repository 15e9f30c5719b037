// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/sleep_monitor.h"

#include <QDBusConnection>

#include "cardwright/engine/run_flags.h"

namespace cardwright {

SleepMonitor::SleepMonitor(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  listening_ = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                           SLOT(OnPrepareForSleep(bool)));
}

void SleepMonitor::OnPrepareForSleep(bool sleeping) {
  Q_EMIT PowerBroadcast(sleeping ? kPowerSuspend : kPowerResumeSuspend);
}

}  // namespace cardwright
