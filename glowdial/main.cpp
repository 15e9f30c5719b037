// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance.h"
#include "brightnesswindow.h"
#include "fontpick.h"
#include "static.h"

#include "desktop_start/desktop_start.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char helpText[] =
    "Usage: glowdial\n"
    "Sets the backlight of a USB LCD screen over HID, in a window.\n"
    "\n"
    "  -V, --version  print the version and exit\n"
    "  -h, --help     print this help and exit\n"
    "\n"
    "The screen must be plugged in after Glowdial's udev rule (70-glowdial.rules) is installed,\n"
    "so that a user's session may write to it.\n";

} // namespace

int main(int argc, char** argv)
{
    using desktop_start::StartRequest;
    switch (desktop_start::ReadStartRequest(std::vector<std::string>(argv + 1, argv + argc))) {
    case StartRequest::Help:
        std::fputs(helpText, stdout);
        return 0;
    case StartRequest::Version:
        std::puts("glowdial " GLOWDIAL_VERSION);
        return 0;
    case StartRequest::Start:
        break;
    }

    // Chosen before the toolkit starts; Qt can only take it once the application object exists.
    const auto font = glowdial::FontPick(glowdial::fontFolders());

    desktop_start::DisplayGuard guard("glowdial");
    QApplication app(argc, argv);
    guard.Started();
    QApplication::setApplicationName(QStringLiteral("glowdial"));
    QApplication::setDesktopFileName(QStringLiteral("glowdial"));
    QApplication::setWindowIcon(QIcon(glowdial::images::ico));
    glowdial::useLightTheme();
    if (font) {
        glowdial::useFontFile(QString::fromStdString(font->string()));
    }

    glowdial::BrightnessWindow window;
    window.startDeviceMonitor();
    window.show();
    return QApplication::exec();
}
