// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config.h"

#include <QRect>
#include <QWidget>

namespace glowdial {

// Widgets sit on whole pixels. Snapping the edges rather than the size keeps shared edges shared: the
// slider's right end stays the button's left edge.
inline QRect snapped(Pos pos, Size size)
{
    const int left = qRound(pos.x);
    const int top = qRound(pos.y);
    return QRect(left, top, qRound(pos.x + size.width) - left, qRound(pos.y + size.height) - top);
}

inline QPoint snapped(Pos pos)
{
    return QPoint(qRound(pos.x), qRound(pos.y));
}

// Places a window of the common content size in the middle of its screen.
void centreOnScreen(QWidget& window);

} // namespace glowdial
