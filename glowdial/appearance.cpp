// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>

namespace glowdial {

void useLightTheme()
{
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    if (fusion == nullptr) {
        return;
    }
    QApplication::setStyle(fusion);
    QApplication::setPalette(fusion->standardPalette());
}

bool useFontFile(const QString& path)
{
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        return false;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return false;
    }
    QFont font = QApplication::font();
    font.setFamilies({families.first()});
    QApplication::setFont(font);
    return true;
}

} // namespace glowdial
