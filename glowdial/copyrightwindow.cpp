// SPDX-License-Identifier: GPL-3.0-or-later
#include "copyrightwindow.h"

#include "config.h"
#include "placement.h"
#include "static.h"

#include <QLabel>
#include <QPixmap>

namespace glowdial {

QWidget* openCopyrightWindow()
{
    auto* window = new QWidget;
    window->setObjectName(CopyrightWindowName);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setWindowTitle(QStringLiteral("版权信息/CopyRight Information"));

    auto* logo = new QLabel(window);
    logo->setObjectName("logo");
    logo->setPixmap(QPixmap(images::ZelkovaLogo));
    logo->setScaledContents(true);
    logo->setGeometry(snapped(ZelkovaLogoPos, ZelkovaLogoSize));

    auto* company = new QLabel(QStringLiteral("The Glowdial developers"), window);
    company->setObjectName("companyName");
    company->move(snapped(CompanyNamePos));
    company->adjustSize();

    auto* copyright = new QLabel(QStringLiteral("Copyright \u00a9 2026 The Glowdial developers."), window);
    copyright->setObjectName("copyrightLine");
    copyright->move(snapped(CopyrightLinePos));
    copyright->adjustSize();

    centreOnScreen(*window);
    window->show();
    return window;
}

} // namespace glowdial
