// SPDX-License-Identifier: GPL-3.0-or-later
#include "devicemonitor.h"

#include "config.h"
#include "driver.h"

#include <chrono>

namespace glowdial {

DeviceMonitor::~DeviceMonitor()
{
    stop();
}

void DeviceMonitor::stop()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    wait();
}

void DeviceMonitor::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        emit screenChecked(isScreenConnected());
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(MonitorIntervalMs), [this] { return stopping_; });
    }
}

} // namespace glowdial
