// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's Format command, its poll timer and what it shows while a format runs.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>

#include "cardwright/format/drive_facts.h"
#include "cardwright/platform/drives.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/message_box.h"
#include "cardwright/ui/wait_cursor.h"
#include "cardwright/ui/wait_dialog.h"

namespace cardwright {
namespace {

constexpr int kPollMilliseconds = 1000;

}  // namespace

// The poll timer is stopped for the whole command, so nothing refreshes the list under the run, and
// started again on every way out. Only a format that ran refreshes the list.
void CCardwrightDlg::OnFormat() {
  StopPollTimer();
  FormatParts parts{parts_.device, parts_.engine, *waitDialog_, parts_.clock};
  const FormatCommandResult end =
      cardwright::OnFormat(parts, *this, CurrentEntry(), labelBox_->text().toStdU16String(), options_);
  if (end.end == FormatCommandEnd::Ran) {
    const WaitCursor wait;
    RefreshDriveList();
  }
  StartPollTimer();
}

void CCardwrightDlg::EnableControls(bool on) {
  SetEnabled({labelBox_, format_, refresh_, option_, driveList_, exit_}, on);
}

// Every question names the card it is about, so nothing is erased on a letter alone.
bool CCardwrightDlg::Confirm(const std::string& text) {
  const std::string entry = CurrentEntry();
  const std::string drive = DriveSummary(entry, ReadFactsOfDrive(parts_.device.platform.drives, entry));
  return cardwright::ShowMessage(this, QString::fromStdString(text), MessageStyle::Question, false,
                                 QString::fromStdString(drive)) == kAnswerOk;
}

void CCardwrightDlg::ShowMessage(const std::string& text, MessageStyle style) {
  cardwright::ShowMessage(this, QString::fromStdString(text), style);
}

// Busy: the wait cursor, and no control takes input. The controls come back before any message.
void CCardwrightDlg::SetBusy(bool busy) {
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EnableControls(false);
  } else {
    EnableControls(true);
    QApplication::restoreOverrideCursor();
  }
  repaint();
}

// When the selected drive has lost its medium, the list is built anew.
void CCardwrightDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == pollTimerId_ && driveList_->count() > 0 &&
      parts_.device.platform.drives.VolumeInformation(RootPath(), nullptr) == platform::kErrorNotReady) {
    const WaitCursor wait;
    RefreshDriveList();
  }
  QDialog::timerEvent(event);
}

void CCardwrightDlg::StartPollTimer() {
  if (pollTimerId_ == 0) pollTimerId_ = startTimer(kPollMilliseconds);
}

void CCardwrightDlg::StopPollTimer() {
  if (pollTimerId_ == 0) return;
  killTimer(pollTimerId_);
  pollTimerId_ = 0;
}

// The window stays while a format writes the card: Escape and the close box do nothing meanwhile.
void CCardwrightDlg::reject() {
  if (!busy_) QDialog::reject();
}

}  // namespace cardwright
