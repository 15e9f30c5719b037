// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devicemonitor.h"
#include "presscounter.h"

#include <QWidget>

#include <iostream>

class QLabel;
class QPushButton;
class QSlider;

namespace glowdial {

// The main window: screen status, brightness slider and the value button. Click lines and resets of
// the press counter go to `out`.
class BrightnessWindow : public QWidget {
    Q_OBJECT

public:
    explicit BrightnessWindow(std::ostream& out = std::cout, QWidget* parent = nullptr);

    // Starts watching for the screen; until the first answer the window shows it as not connected.
    void startDeviceMonitor();

    void showScreenState(bool connected);

private:
    void brightnessChanged(int value);
    void showError(const QString& text);

    QLabel* onlineIcon_;
    QLabel* offlineIcon_;
    QLabel* deviceLabel_;
    QSlider* brightnessSlider_;
    QPushButton* copyRightButton_;
    PressCounter pressCounter_;
    DeviceMonitor deviceMonitor_;
};

} // namespace glowdial
