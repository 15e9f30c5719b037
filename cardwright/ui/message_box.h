// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include "cardwright/format/message_style.h"

class QWidget;

namespace cardwright {

// Every message box of the program carries this caption.
inline constexpr char kMessageCaption[] = "Cardwright";

// The button a box was closed with; 0 when it went away unanswered.
inline constexpr int kAnswerNone = 0;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;

// Shows `text` in a box owned by `owner` (none for nullptr) and returns the answer. `foreground`
// brings the box to the front and gives it the focus; a `detail` stands beneath the text.
int ShowMessage(QWidget* owner, const QString& text, MessageStyle style, bool foreground = false,
                const QString& detail = QString());

// A message for when the program has no window to own it (start-up, a failed reload): no owner,
// stop icon, OK, brought to the front. A box that goes away unanswered is shown once more through
// the hidden host dialog; the caller gets that answer.
int AppMessageBox(const QString& text);

// The hidden host of a message box (template 157). It never appears itself: it only owns the box.
class CMessageDialog final : public QDialog {
  Q_OBJECT

 public:
  CMessageDialog(QString text, MessageStyle style);

  // Shows the box owned by this dialog and returns its answer, which Answer() keeps.
  int DoModal();
  int Answer() const { return answer_; }

 private:
  QString text_;
  MessageStyle style_;
  int answer_ = kAnswerNone;
};

}  // namespace cardwright
