// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

#include <ostream>

namespace glowdial {

// Counts presses of the value button. The tenth press of a run (each press less than a second after
// the one before) asks for the copyright window; a pause of a second ends the run. Each press and each
// reset is reported as a line on the given stream.
//
// The press handler and the reset both run on the user-interface thread (the reset is a QTimer), so
// the count needs no lock.
class PressCounter : public QObject {
    Q_OBJECT

public:
    explicit PressCounter(std::ostream& out, QObject* parent = nullptr);

    void press();

signals:
    void copyrightRequested();

private:
    void reset();

    std::ostream& out_;
    int pressCount_ = 0;
    QTimer resetTimer_;
};

} // namespace glowdial
