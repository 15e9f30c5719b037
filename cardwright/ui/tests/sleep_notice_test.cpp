// SPDX-License-Identifier: GPL-3.0-or-later
// The login manager's sleep notice reaching the main window, over a private message bus that stands
// in for the system bus: this machine's system bus (if any) cannot be made to announce a sleep.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "cardwright/format/run_state.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/sleep_monitor.h"
#include "cardwright/ui/tests/card_desk.h"

class SleepNoticeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                QStringLiteral("--address=unix:tmpdir=/tmp")});
    QVERIFY2(bus_.waitForStarted(), "dbus-daemon does not start");
    QVERIFY(bus_.waitForReadyRead());
    address_ = QString::fromLocal8Bit(bus_.readLine()).trimmed();
    // Read once, when the program first asks for the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address_.toLocal8Bit());
    QDBusConnection loginManager = QDBusConnection::connectToBus(address_, QStringLiteral("loginManager"));
    QVERIFY(loginManager.isConnected());
    QVERIFY(loginManager.registerService(QStringLiteral("org.freedesktop.login1")));
  }

  void cleanupTestCase() {
    QDBusConnection::disconnectFromBus(QStringLiteral("loginManager"));
    bus_.terminate();
    bus_.waitForFinished();
  }

  void sleepAndWakeAreSuspendBroadcasts() {
    cardwright::SleepMonitor monitor;
    QVERIFY(monitor.Listening());
    QSignalSpy broadcasts(&monitor, &cardwright::SleepMonitor::PowerBroadcast);
    Announce(true);
    QTRY_COMPARE(broadcasts.count(), 1);
    QCOMPARE(broadcasts.at(0).at(0).toInt(), cardwright::kPowerSuspend);
    Announce(false);
    QTRY_COMPARE(broadcasts.count(), 2);
    QCOMPARE(broadcasts.at(1).at(0).toInt(), cardwright::kPowerResumeSuspend);
  }

  void mainWindowRecordsTheSleepForTheRun() {
    cardwright::testing::CardDesk desk;
    cardwright::CCardwrightDlg dialog(desk.Parts());
    Announce(true);
    QTRY_COMPARE(desk.Run().flags.AbortRequested, 1);
    QCOMPARE(desk.Run().flags.PowerEvent, cardwright::kPowerSuspend);
  }

 private:
  static void Announce(bool sleeping) {
    QDBusMessage notice =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    notice << sleeping;
    QVERIFY(QDBusConnection(QStringLiteral("loginManager")).send(notice));
  }

  QProcess bus_;
  QString address_;
};

QTEST_MAIN(SleepNoticeTest)
#include "sleep_notice_test.moc"
