// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <array>
#include <string>

#include "cardwright/format/progress_sink.h"
#include "cardwright/resources/resource_module.h"

class QLabel;
class QPushButton;

namespace cardwright {

// The progress window of a format run (template 145): a notice, the overwrite, flash-erase and
// format lines in the order a run performs them, and Cancel. It lives as long as the program and
// is shown only while a run goes on, so the last format percentage carries over between runs.
class CWaitDialog final : public QDialog, public ProgressSink {
  Q_OBJECT

 public:
  CWaitDialog(RunState& run, const ResourceModule& texts, QWidget* parent = nullptr);

  // Shows the window for a run: the caption in the current language, the run's opening texts.
  void Create(const ProgressTexts& texts) override;
  void Close() override;

  // Sets the line's text and marks it for drawing; the pump that follows draws it. A line changed
  // again within a frame of the screen takes its newest text when the frame is over, so a run of
  // many chunks draws each line once a frame, not once a chunk.
  void SetLineText(ProgressLine line, const std::string& text) override;

  // Runs every event waiting for the thread and returns; never waits for one.
  void PumpMessages() override;

 protected:
  // Enter and Escape neither close the window nor press Cancel.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One progress line and when it last took a text.
  struct PacedLine {
    QLabel* label = nullptr;
    QElapsedTimer shown;
    QString waiting;
    bool isWaiting = false;
  };

  PacedLine& Paced(ProgressLine line);
  void Show(PacedLine& line, const QString& text);
  // Gives each line the text that waits for it.
  void ShowWaitingTexts();

  std::array<PacedLine, 3> lines_;  // overwrite, flash erase, format
  QTimer waitingTexts_;
  QLabel* notice_;
  QLabel* overwriteLine_;
  QLabel* flashLine_;
  QLabel* formatLine_;
  QPushButton* cancel_;
};

}  // namespace cardwright
