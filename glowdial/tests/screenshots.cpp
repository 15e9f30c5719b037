// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures of the main window (screen connected and not) and of the copyright window into the
// folder given on the command line, for a person to look at.

#include "appearance.h"
#include "brightnesswindow.h"
#include "copyrightwindow.h"
#include "fakehid.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QtTest>

#include <cstdio>
#include <sstream>

namespace {

bool save(QWidget& widget, const QDir& folder, const QString& name)
{
    const QString file = folder.filePath(name);
    if (!widget.grab().save(file, "PNG")) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

bool waitForLabel(glowdial::BrightnessWindow& window, const QString& text)
{
    auto* label = window.findChild<QLabel*>("deviceLabel");
    return QTest::qWaitFor([&] { return label->text() == text; }, 3000);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: glowdial_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    glowdial::useLightTheme();

    std::ostringstream clicks;
    glowdial::BrightnessWindow window(clicks);
    window.show();
    window.startDeviceMonitor();

    bool ok = waitForLabel(window, QStringLiteral("  Screen\nDisconnected")) &&
              save(window, folder, QStringLiteral("main-disconnected.png"));
    fakehid_plug("/dev/hidraw0");
    ok = ok && waitForLabel(window, QStringLiteral("  Screen\nConnected")) &&
         save(window, folder, QStringLiteral("main-connected.png"));

    QWidget* copyright = glowdial::openCopyrightWindow();
    ok = ok && save(*copyright, folder, QStringLiteral("copyright.png"));
    delete copyright;
    return ok ? 0 : 1;
}
