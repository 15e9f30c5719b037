// SPDX-License-Identifier: GPL-3.0-or-later
#include "brightnesswindow.h"

#include "config.h"
#include "copyrightwindow.h"
#include "driver.h"
#include "placement.h"
#include "static.h"

#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <QSlider>

namespace glowdial {
namespace {

QLabel* statusIcon(const char* image, const char* name, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setObjectName(name);
    icon->setPixmap(QPixmap(image));
    icon->setScaledContents(true);
    icon->setGeometry(snapped(deviceStatusIconPos, deviceStatusIconSize));
    return icon;
}

} // namespace

BrightnessWindow::BrightnessWindow(std::ostream& out, QWidget* parent)
    : QWidget(parent),
      onlineIcon_(statusIcon(images::deviceOnlineIco, "onlineIcon", this)),
      offlineIcon_(statusIcon(images::deviceOfflineIco, "offlineIcon", this)),
      deviceLabel_(new QLabel(QStringLiteral("   Screen\nConnected"), this)),
      brightnessSlider_(new QSlider(Qt::Horizontal, this)),
      copyRightButton_(new QPushButton(this)),
      pressCounter_(out)
{
    setWindowTitle(QStringLiteral("GLOWDIAL"));
    onlineIcon_->hide();

    deviceLabel_->setObjectName("deviceLabel");
    deviceLabel_->move(snapped(DeviceLabelPos));
    deviceLabel_->adjustSize();

    // As high as one line of label text in the current theme.
    const int sliderHeight = QLabel(QStringLiteral("0")).sizeHint().height();
    brightnessSlider_->setObjectName("brightnessSlider");
    brightnessSlider_->setRange(SliderMinimum, SliderMaximum);
    brightnessSlider_->setSingleStep(1);
    brightnessSlider_->setGeometry(snapped({SliderPosX, SliderPosY}, {SliderWidth, double(sliderHeight)}));

    copyRightButton_->setObjectName("CopyRightButton");
    copyRightButton_->setGeometry(snapped(CopyRightButtonPos, CopyRightButtonSize));

    // The start value goes in before the handler is attached, so starting sends nothing to the screen.
    brightnessSlider_->setValue(SliderStartValue);
    copyRightButton_->setText(QString::number(SliderStartValue));

    connect(brightnessSlider_, &QSlider::valueChanged, this, &BrightnessWindow::brightnessChanged);
    connect(copyRightButton_, &QPushButton::clicked, &pressCounter_, &PressCounter::press);
    connect(&pressCounter_, &PressCounter::copyrightRequested, this, [] { openCopyrightWindow(); });
    connect(&deviceMonitor_, &DeviceMonitor::screenChecked, this, &BrightnessWindow::showScreenState,
            Qt::QueuedConnection);

    setFixedSize(WindowWidth, WindowHight);
    centreOnScreen(*this);
}

void BrightnessWindow::startDeviceMonitor()
{
    deviceMonitor_.start();
}

void BrightnessWindow::showScreenState(bool connected)
{
    offlineIcon_->setVisible(!connected);
    onlineIcon_->setVisible(connected);
    deviceLabel_->setText(connected ? QStringLiteral("  Screen\nConnected") : QStringLiteral("  Screen\nDisconnected"));
    deviceLabel_->adjustSize();
}

void BrightnessWindow::brightnessChanged(int value)
{
    copyRightButton_->setText(QString::number(value));
    if (!isScreenConnected()) {
        return;
    }
    if (const auto error = setBrightness(value)) {
        if (!error->accessHint.empty()) {
            std::fprintf(stderr, "glowdial: %s\n", error->accessHint.c_str());
        }
        showError(QString::fromStdString(error->text));
    }
}

void BrightnessWindow::showError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    if (auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        message->setAlignment(Qt::AlignCenter);
    }
    box.exec();
}

} // namespace glowdial
