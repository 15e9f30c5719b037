// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's drive list, option description and the commands that refresh them.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "cardwright/resources/string_table.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/message_box.h"
#include "cardwright/ui/new_setting.h"
#include "cardwright/ui/wait_cursor.h"

namespace cardwright {

void CCardwrightDlg::UpdateOptionDescription() {
  description_->setText(Text(OptionDescriptionId(options_)));
  repaint();
}

int CCardwrightDlg::CheckEraseAvailability(const std::string& rootPath) {
  const int available = cardwright::CheckEraseAvailability(parts_.device, parts_.checkApiMode, rootPath, options_);
  if (available == 0) UpdateOptionDescription();
  return available;
}

void CCardwrightDlg::RefreshDriveList() {
  ShowDriveList(cardwright::RefreshDriveList(parts_.device, driveList_->currentText().toStdString(), options_));
}

void CCardwrightDlg::ShowDriveList(const DriveListView& view) {
  driveList_->clear();
  for (const std::string& entry : view.entries) driveList_->addItem(QString::fromStdString(entry));
  driveList_->setCurrentIndex(view.selected);
  driveList_->setEnabled(view.listEnabled);
  ShowCard(view.card);
  if (!view.entries.empty()) CheckEraseAvailability(view.SelectedRoot());
}

void CCardwrightDlg::ShowCard(const CardSizeView& card) {
  for (QLabel* picture : pictures_) picture->hide();
  Picture(card.picture)->show();
  instruction_->setText(Text(card.instructionTextId));
  format_->setEnabled(card.formatEnabled);
  sizeValue_->setText(card.sizeValue.messageId != 0 ? Text(card.sizeValue.messageId)
                                                    : QString::fromStdString(card.sizeValue.text));
  sizeUnit_->setText(QString::fromStdString(card.sizeUnit));
  labelBox_->setText(QString::fromStdString(card.label));
  labelBox_->setEnabled(card.labelEnabled);
}

void CCardwrightDlg::OnDriveSelected() {
  const std::string entry = driveList_->currentText().toStdString();
  ShowCard(SelectDrive(parts_.device, entry, options_));
  CheckEraseAvailability(RootPath());
  UpdateOptionDescription();
}

void CCardwrightDlg::OnOption() {
  const int eraseAvailable = CheckEraseAvailability(RootPath());
  NewSetting setting(parts_.texts, options_, eraseAvailable, this);
  setting.exec();
  options_.formatType = setting.Options().formatType;
  options_.sizeAdjustment = setting.Options().sizeAdjustment;
  UpdateOptionDescription();
}

// A library that does not load again leaves nothing to format with: the program says so and closes,
// its controls still disabled.
void CCardwrightDlg::OnRefresh() {
  bool loaded = false;
  {
    const WaitCursor wait;
    SetEnabled({refresh_, format_, option_, driveList_, exit_}, false);
    parts_.device.selector.UnloadVariant();
    loaded = parts_.device.selector.LoadPrimaryVariant() == kPrimaryLoaded;
    if (loaded) {
      RefreshDriveList();
      SetEnabled({refresh_, option_, exit_}, true);
    }
  }
  if (!loaded) {
    AppMessageBox(Text(text::kCardInUse));
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
  }
}

void CCardwrightDlg::OnVolumeChange() {
  if (pollTimerId_ == 0) return;
  const WaitCursor wait;
  RefreshDriveList();
}

void CCardwrightDlg::OnPowerBroadcast(int event) { RecordPowerBroadcast(parts_.run.flags, event); }

// F5 is taken here wherever the focus is; it refreshes only between formats.
bool CCardwrightDlg::eventFilter(QObject* watched, QEvent* event) {
  // Enter presses the button that has the focus, as Space does. The buttons are no dialog defaults,
  // so Enter anywhere else (the label field above all) starts nothing.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* button = qobject_cast<QPushButton*>(watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button != nullptr && button->hasFocus()) {
      if (button->isEnabled()) button->click();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
    if (pollTimerId_ != 0) {
      const WaitCursor wait;
      RefreshDriveList();
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

std::string CCardwrightDlg::RootPath() const { return RootPathOf(driveList_->currentText().toStdString()); }

}  // namespace cardwright
