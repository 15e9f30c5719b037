// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

namespace cardwright {

// The wait cursor over every window of the program while this lives.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace cardwright
