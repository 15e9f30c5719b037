// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace cardwright::bench {

// Watches the program for the first paint of a dialog window, prints the monotonic clock at that
// moment (nanoseconds, one line) and closes the dialog, so the program ends as if the user closed it.
class ShownProbe final : public QObject {
 public:
  explicit ShownProbe(QApplication& application) { application.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!reported_ && event->type() == QEvent::Paint && dialog != nullptr && dialog->isWindow()) {
      reported_ = true;
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
      std::fflush(stdout);
      QTimer::singleShot(0, dialog, &QDialog::accept);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

}  // namespace cardwright::bench
