// SPDX-License-Identifier: GPL-3.0-or-later
#include "presscounter.h"

#include "config.h"

namespace glowdial {

PressCounter::PressCounter(std::ostream& out, QObject* parent) : QObject(parent), out_(out)
{
    resetTimer_.setSingleShot(true);
    resetTimer_.setInterval(PressResetMs);
    connect(&resetTimer_, &QTimer::timeout, this, &PressCounter::reset);
}

void PressCounter::press()
{
    ++pressCount_;
    if (pressCount_ >= PressesForCopyright) {
        pressCount_ = 0;
        emit copyrightRequested();
    }
    out_ << "click " << pressCount_ << std::endl;
    // start() restarts a running timer: the pause is measured from the latest press.
    resetTimer_.start();
}

void PressCounter::reset()
{
    pressCount_ = 0;
    out_ << "reset count" << std::endl;
}

} // namespace glowdial
