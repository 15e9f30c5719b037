// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Cardwright's pictures, drawn at build time by draw_images and compiled in as Qt resources under
// the prefix /cardwright.

#include <QChar>
#include <QString>

namespace cardwright::images {

inline constexpr char kProgramIcon[] = "program_icon.png";  // icon 128
// The card pictures of the main dialog, 90 × 90.
inline constexpr char kCardNoDrive[] = "card_no_drive.png";         // greyed card, control 1012
inline constexpr char kCardUnsupported[] = "card_unsupported.png";  // plain card, control 1010
inline constexpr char kCardSd[] = "card_sd.png";                    // control 1014
inline constexpr char kCardSdhc[] = "card_sdhc.png";                // control 1019
inline constexpr char kCardSdxc[] = "card_sdxc.png";                // control 1020

// Animation 153: 60 × 40 frames naming the card classes in turn.
inline constexpr int kAnimationFrames = 80;
inline constexpr int kAnimationFramesPerSecond = 10;

inline QString AnimationFrameName(int frame) {
  return QStringLiteral("animation/frame_%1.png").arg(frame, 2, 10, QChar(u'0'));
}

// The path Qt opens a picture by.
inline QString ResourcePath(const QString& name) { return QStringLiteral(":/cardwright/") + name; }

}  // namespace cardwright::images
