// SPDX-License-Identifier: GPL-3.0-or-later
#include "placement.h"

#include <QScreen>

namespace glowdial {

void centreOnScreen(QWidget& window)
{
    window.resize(WindowWidth, WindowHight);
    if (const QScreen* screen = window.screen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace glowdial
