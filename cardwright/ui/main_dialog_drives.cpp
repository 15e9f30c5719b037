// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's drive list, option description and the commands that refresh them.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "cardwright/format/drive_facts.h"
#include "cardwright/resources/string_table.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/message_box.h"
#include "cardwright/ui/new_setting.h"
#include "cardwright/ui/wait_cursor.h"

namespace cardwright {
namespace {

// Room beside an item's text in the open list: the item's padding and a scroll bar.
constexpr int kListTextMargin = 40;

}  // namespace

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
  ShowDriveList(cardwright::RefreshDriveList(parts_.device, CurrentEntry(), options_));
}

void CCardwrightDlg::ShowDriveList(const DriveListView& view) {
  driveList_->clear();
  // Each item shows what the letter is, read from sysfs without opening the card; its data is the
  // letter the rest of the window goes by.
  for (const std::string& entry : view.entries) {
    const DriveFacts facts = ReadFactsOfDrive(parts_.device.platform.drives, entry);
    driveList_->addItem(QString::fromStdString(DriveEntry(entry, facts)), QString::fromStdString(entry));
  }
  driveList_->setCurrentIndex(view.selected);
  ShowWholeEntries();
  driveList_->setEnabled(view.listEnabled);
  ShowCard(view.card);
  if (!view.entries.empty()) CheckEraseAvailability(view.SelectedRoot());
}

// A model name longer than the box is wide still shows whole in the open list and in the box's tip.
void CCardwrightDlg::ShowWholeEntries() {
  const QFontMetrics metrics(driveList_->view()->font());
  int widest = driveList_->width();
  for (int i = 0; i < driveList_->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(driveList_->itemText(i)) + kListTextMargin);
  }
  driveList_->view()->setMinimumWidth(widest);
  driveList_->setToolTip(driveList_->currentText());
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
  const std::string entry = CurrentEntry();
  driveList_->setToolTip(driveList_->currentText());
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

std::string CCardwrightDlg::CurrentEntry() const { return driveList_->currentData().toString().toStdString(); }

std::string CCardwrightDlg::RootPath() const { return RootPathOf(CurrentEntry()); }

}  // namespace cardwright
