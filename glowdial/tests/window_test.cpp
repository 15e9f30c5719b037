// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance.h"
#include "brightnesswindow.h"
#include "copyrightwindow.h"
#include "fakehid.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <sstream>

using glowdial::BrightnessWindow;

namespace {

// Closes every modal dialog that comes up, remembering what it showed, so a handler that opens one
// cannot hang the test.
class DialogCatcher : public QObject {
public:
    DialogCatcher()
    {
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            ++seen;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        poll_.start(10);
    }

    int seen = 0;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;

private:
    QTimer poll_;
};

QList<QWidget*> copyrightWindows()
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == glowdial::CopyrightWindowName && widget->isVisible()) {
            found.append(widget);
        }
    }
    return found;
}

QString clickLines(int from, int to)
{
    QString lines;
    for (int i = from; i <= to; ++i) {
        lines += QStringLiteral("click %1\n").arg(i);
    }
    return lines;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { glowdial::useLightTheme(); }

    void init()
    {
        fakehid_reset();
        out_.str({});
    }

    void cleanup()
    {
        qDeleteAll(copyrightWindows());
        fakehid_reset();
    }

    void startsAtSixtyShowingNoScreenAndSendsNothing()
    {
        fakehid_plug("/dev/hidraw0");
        BrightnessWindow window(out_);
        window.show();

        QCOMPARE(window.windowTitle(), QStringLiteral("GLOWDIAL"));
        QCOMPARE(window.size(), QSize(355, 100));
        QCOMPARE(window.minimumSize(), window.maximumSize());

        auto* online = window.findChild<QLabel*>("onlineIcon");
        auto* offline = window.findChild<QLabel*>("offlineIcon");
        auto* label = window.findChild<QLabel*>("deviceLabel");
        auto* slider = window.findChild<QSlider*>("brightnessSlider");
        auto* button = window.findChild<QPushButton*>("CopyRightButton");
        QVERIFY(online && offline && label && slider && button);

        QVERIFY(offline->isVisible());
        QVERIFY(!online->isVisible());
        QCOMPARE(offline->geometry(), QRect(26, 10, 35, 35));
        QCOMPARE(online->geometry(), offline->geometry());
        QCOMPARE(label->text(), QStringLiteral("   Screen\nConnected"));
        QCOMPARE(label->pos(), QPoint(0, 40));
        QCOMPARE(slider->value(), 60);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 100);
        QCOMPARE(slider->geometry().topLeft(), QPoint(80, 30));
        QCOMPARE(slider->width(), 231);
        QCOMPARE(button->text(), QStringLiteral("60"));
        QCOMPARE(button->geometry(), QRect(311, 35, 30, 20));

        QCoreApplication::processEvents();
        QCOMPARE(fakehid_snapshot().writes, 0);
        QCOMPARE(fakehid_snapshot().opens, 0);
    }

    void sliderWithoutScreenOnlyChangesTheButton()
    {
        BrightnessWindow window(out_);
        DialogCatcher dialogs;
        window.findChild<QSlider*>("brightnessSlider")->setValue(20);

        QCOMPARE(window.findChild<QPushButton*>("CopyRightButton")->text(), QStringLiteral("20"));
        QCOMPARE(fakehid_snapshot().opens, 0);
        QCOMPARE(fakehid_snapshot().writes, 0);
        QCOMPARE(dialogs.seen, 0);
    }

    void sliderWithScreenSendsEachStep()
    {
        fakehid_plug("/dev/hidraw0");
        BrightnessWindow window(out_);
        DialogCatcher dialogs;
        auto* slider = window.findChild<QSlider*>("brightnessSlider");
        auto* button = window.findChild<QPushButton*>("CopyRightButton");

        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(button->text(), QStringLiteral("100"));
        QCOMPARE(fakehid_snapshot().written[6], 0x5A);

        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(button->text(), QStringLiteral("99"));
        const fakehid_log seen = fakehid_snapshot();
        QCOMPARE(seen.written[6], 0x59);
        QCOMPARE(seen.writes, 2);
        QCOMPARE(seen.closes, 2);
        QCOMPARE(dialogs.seen, 0);
    }

    void failedCommandShowsErrorDialog_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QString>("expected");
        QTest::newRow("write fails") << true << QStringLiteral("hidapi: Broken pipe");
        QTest::newRow("unplugged after the presence test") << false << QStringLiteral("screen not connected");
    }

    void failedCommandShowsErrorDialog()
    {
        QFETCH(bool, writeFails);
        QFETCH(QString, expected);
        fakehid_plug("/dev/hidraw0");
        if (writeFails) {
            fakehid_fail_write(L"Broken pipe");
        } else {
            fakehid_unplug_after(1);
        }
        BrightnessWindow window(out_);
        window.show();
        DialogCatcher dialogs;
        window.findChild<QSlider*>("brightnessSlider")->setValue(45);

        QCOMPARE(dialogs.seen, 1);
        QCOMPARE(dialogs.title, QStringLiteral("Error"));
        QCOMPARE(dialogs.text, expected);
        QCOMPARE(dialogs.icon, QMessageBox::Critical);
        QCOMPARE(dialogs.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(window.findChild<QSlider*>("brightnessSlider")->value(), 45);
        QCOMPARE(window.findChild<QPushButton*>("CopyRightButton")->text(), QStringLiteral("45"));
        QCOMPARE(fakehid_snapshot().closes, fakehid_snapshot().opens);
    }

    void monitorFollowsTheScreen()
    {
        BrightnessWindow window(out_);
        window.show();
        auto* online = window.findChild<QLabel*>("onlineIcon");
        auto* offline = window.findChild<QLabel*>("offlineIcon");
        auto* label = window.findChild<QLabel*>("deviceLabel");
        window.startDeviceMonitor();

        const auto shows = [&](bool connected) {
            return online->isVisible() == connected && offline->isVisible() == !connected &&
                   label->text() == (connected ? QStringLiteral("  Screen\nConnected")
                                               : QStringLiteral("  Screen\nDisconnected"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(false), 3000);
        fakehid_plug("/dev/hidraw0");
        QTRY_VERIFY_WITH_TIMEOUT(shows(true), 3000);
        fakehid_unplug_all();
        QTRY_VERIFY_WITH_TIMEOUT(shows(false), 3000);

        QCOMPARE(fakehid_snapshot().opens, 0);
        QCOMPARE(fakehid_snapshot().writes, 0);
    }

    void pauseAfterNinePressesResetsTheCount()
    {
        BrightnessWindow window(out_);
        auto* button = window.findChild<QPushButton*>("CopyRightButton");
        for (int i = 0; i < 9; ++i) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const QString nine = clickLines(1, 9);
        QCOMPARE(QString::fromStdString(out_.str()), nine);

        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(out_.str()), nine + "reset count\n", 3000);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(QString::fromStdString(out_.str()), nine + "reset count\nclick 1\n");
        QVERIFY(copyrightWindows().isEmpty());
    }

    void quickPressesOpenCopyrightWindows_data()
    {
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("windows");
        QTest::addColumn<QString>("lines");
        QTest::newRow("ten") << 10 << 1 << clickLines(1, 9) + "click 0\n";
        QTest::newRow("nineteen") << 19 << 1 << clickLines(1, 9) + "click 0\n" + clickLines(1, 9);
        QTest::newRow("twenty") << 20 << 2 << clickLines(1, 9) + "click 0\n" + clickLines(1, 9) + "click 0\n";
    }

    void quickPressesOpenCopyrightWindows()
    {
        QFETCH(int, presses);
        QFETCH(int, windows);
        QFETCH(QString, lines);
        BrightnessWindow window(out_);
        auto* button = window.findChild<QPushButton*>("CopyRightButton");
        for (int i = 0; i < presses; ++i) {
            QTest::mouseClick(button, Qt::LeftButton);
        }

        QCOMPARE(QString::fromStdString(out_.str()), lines);
        const QList<QWidget*> opened = copyrightWindows();
        QCOMPARE(opened.size(), windows);
        QWidget* copyright = opened.first();
        QCOMPARE(copyright->windowTitle(), QStringLiteral("版权信息/CopyRight Information"));
        QCOMPARE(copyright->size(), QSize(355, 100));
        QCOMPARE(copyright->findChild<QLabel*>("logo")->geometry(), QRect(100, 0, 160, 40));
        QCOMPARE(copyright->findChild<QLabel*>("companyName")->pos(), QPoint(70, 50));
        QCOMPARE(copyright->findChild<QLabel*>("copyrightLine")->pos(), QPoint(35, 65));
    }

    void fontFileBecomesTheApplicationFont()
    {
        const QFont before = QApplication::font();
        QTemporaryFile notAFont;
        QVERIFY(notAFont.open());
        notAFont.write("not a font");
        notAFont.close();
        QVERIFY(!glowdial::useFontFile(notAFont.fileName()));
        QCOMPARE(QApplication::font(), before);

        const QString serif = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
        if (!QFile::exists(serif)) {
            QSKIP("no DejaVu Serif installed");
        }
        QVERIFY(glowdial::useFontFile(serif));
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("DejaVu Serif"));
        QApplication::setFont(before);
    }

private:
    std::ostringstream out_;
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
