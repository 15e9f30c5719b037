#include "appearance.h"
#include "brightnesswindow.h"
#include "fontpick.h"
#include "static.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    // Chosen before the toolkit starts; Qt can only take it once the application object exists.
    const auto font = glowdial::FontPick(glowdial::fontFolders());

    QApplication app(argc, argv);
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
