// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/message_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace cardwright {

int ShowMessage(QWidget* owner, const QString& text, MessageStyle style, bool foreground, const QString& detail) {
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromLatin1(kMessageCaption));
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setInformativeText(detail);
  switch (style) {
    case MessageStyle::Error:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageStyle::Information:
      box.setIcon(QMessageBox::Information);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageStyle::Question:
      box.setIcon(QMessageBox::Warning);
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Cancel);
      break;
  }
  if (foreground) {
    // Runs once the box is on the screen, inside its own event loop.
    QTimer::singleShot(0, &box, [&box] {
      box.raise();
      box.activateWindow();
    });
  }
  box.exec();
  QAbstractButton* pressed = box.clickedButton();
  if (pressed == nullptr) return kAnswerNone;
  return box.standardButton(pressed) == QMessageBox::Ok ? kAnswerOk : kAnswerCancel;
}

int AppMessageBox(const QString& text) {
  const int answer = ShowMessage(nullptr, text, MessageStyle::Error, true);
  if (answer != kAnswerNone) return answer;
  CMessageDialog host(text, MessageStyle::Error);
  return host.DoModal();
}

CMessageDialog::CMessageDialog(QString text, MessageStyle style)
    : QDialog(nullptr), text_(std::move(text)), style_(style) {
  setWindowTitle(QStringLiteral("Dialog"));
}

int CMessageDialog::DoModal() {
  answer_ = ShowMessage(this, text_, style_, true);
  return answer_;
}

}  // namespace cardwright
