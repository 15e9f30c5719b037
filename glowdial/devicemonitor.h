// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace glowdial {

// Asks whether the screen is connected, at once and then once a second, on its own thread. Each answer
// goes out as a signal; connect it queued so the widgets change on the user-interface thread.
class DeviceMonitor : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;
    // Stops and joins the thread; a running QThread must not be destroyed.
    ~DeviceMonitor() override;

    // Ends the current pause at once and waits for the loop to finish.
    void stop();

signals:
    void screenChecked(bool connected);

protected:
    void run() override;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

} // namespace glowdial
