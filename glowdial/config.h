// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Layout constants and the screen's USB ids. Positions and sizes are logical pixels measured from the
// top-left corner of a window's content area; some are fractional and are snapped when placed.

namespace glowdial {

struct Pos {
    double x;
    double y;
};

struct Size {
    double width;
    double height;
};

// The screen's HID interface.
inline constexpr unsigned short vendorID = 0x0484;
inline constexpr unsigned short productID = 0x5750;

// Main window and copyright window share one content size.
inline constexpr int WindowWidth = 355;
inline constexpr int WindowHight = 100;

inline constexpr Pos deviceStatusIconPos{25.5, 10};
inline constexpr Size deviceStatusIconSize{35, 35};
inline constexpr Pos DeviceLabelPos{0, 40};

inline constexpr double SliderPosX = 80;
inline constexpr double SliderPosY = 30;
inline constexpr double SliderWidth = 230.75;
inline constexpr int SliderMinimum = 0;
inline constexpr int SliderMaximum = 100;
inline constexpr int SliderStartValue = 60;

// The button starts where the slider ends.
inline constexpr Pos CopyRightButtonPos{SliderPosX + SliderWidth, 35};
inline constexpr Size CopyRightButtonSize{30, 20};

inline constexpr Pos ZelkovaLogoPos{100, 0};
inline constexpr Size ZelkovaLogoSize{160, 40};
inline constexpr Pos CompanyNamePos{70, 50};
inline constexpr Pos CopyrightLinePos{35, 65};

// Presses of the value button that open the copyright window, and the pause that starts a new run.
inline constexpr int PressesForCopyright = 10;
inline constexpr int PressResetMs = 1000;

// Pause between two presence checks of the device monitor.
inline constexpr int MonitorIntervalMs = 1000;

} // namespace glowdial
