// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/wait_dialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "cardwright/resources/string_table.h"
#include "cardwright/ui/dialog_units.h"

namespace cardwright {
namespace {

// About one frame of a 60 Hz screen: a line changed more often than this shows only its newest text.
constexpr int kLineFrameMilliseconds = 16;

bool IsEnterOrEscape(const QEvent& event) {
  if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
  const int key = static_cast<const QKeyEvent&>(event).key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

CWaitDialog::CWaitDialog(RunState& run, const ResourceModule& texts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ProgressSink(run, texts) {
  const DialogUnits units = ApplyTemplate(*this, 9, 207, 83);
  setModal(false);

  notice_ = AddStatic(*this, units, "noticeLine", 10, 7, 171, 12);
  notice_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  overwriteLine_ = AddStatic(*this, units, "overwriteLine", 39, 22, 161, 11);
  flashLine_ = AddStatic(*this, units, "flashLine", 39, 35, 161, 10);
  formatLine_ = AddStatic(*this, units, "formatLine", 39, 48, 161, 10);
  // A line too long for its place is cut rather than spilling into the next one.
  for (QLabel* line : {notice_, overwriteLine_, flashLine_, formatLine_}) line->setWordWrap(false);
  for (const int y : {22, 35, 49}) AddStatic(*this, units, "bullet", 30, y, 8, 8)->setText(QStringLiteral("-"));

  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  units.Place(*cancel_, 79, 62, 50, 14);
  connect(cancel_, &QPushButton::clicked, this, [this] { Flags().CancelRequested = 1; });

  lines_[0].label = overwriteLine_;
  lines_[1].label = flashLine_;
  lines_[2].label = formatLine_;
  waitingTexts_.setSingleShot(true);
  connect(&waitingTexts_, &QTimer::timeout, this, &CWaitDialog::ShowWaitingTexts);

  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CWaitDialog::Create(const ProgressTexts& texts) {
  waitingTexts_.stop();
  for (PacedLine& line : lines_) {
    line.shown.invalidate();
    line.isWaiting = false;
  }
  setWindowTitle(QString::fromStdString(Texts().LoadString(text::kFormattingCaption)));
  notice_->setText(QString::fromStdString(texts.notice));
  cancel_->setText(QString::fromStdString(texts.cancelButton));
  overwriteLine_->setText(QString::fromStdString(texts.overwrite));
  flashLine_->setText(QString::fromStdString(texts.flashErase));
  formatLine_->setText(QString::fromStdString(texts.format));
  show();
  raise();
  activateWindow();
  repaint();
}

void CWaitDialog::Close() {
  ShowWaitingTexts();
  hide();
}

void CWaitDialog::SetLineText(ProgressLine line, const std::string& text) {
  PacedLine& paced = Paced(line);
  const QString shown = QString::fromStdString(text);
  if (paced.shown.isValid() && paced.shown.elapsed() < kLineFrameMilliseconds) {
    paced.waiting = shown;
    paced.isWaiting = true;
    if (!waitingTexts_.isActive()) waitingTexts_.start(kLineFrameMilliseconds);
    return;
  }
  Show(paced, shown);
}

// setText marks the line for drawing when its text changes; the next pump draws it.
void CWaitDialog::Show(PacedLine& line, const QString& text) {
  line.label->setText(text);
  line.isWaiting = false;
  line.shown.start();
}

void CWaitDialog::ShowWaitingTexts() {
  for (PacedLine& line : lines_) {
    if (line.isWaiting) Show(line, line.waiting);
  }
}

void CWaitDialog::PumpMessages() { QCoreApplication::processEvents(); }

bool CWaitDialog::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnterOrEscape(*event)) return true;
  return QDialog::eventFilter(watched, event);
}

CWaitDialog::PacedLine& CWaitDialog::Paced(ProgressLine line) {
  switch (line) {
    case ProgressLine::Overwrite:
      return lines_[0];
    case ProgressLine::FlashErase:
      return lines_[1];
    case ProgressLine::Format:
      break;
  }
  return lines_[2];
}

}  // namespace cardwright
