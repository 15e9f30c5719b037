#pragma once

#include <QDialog>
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

  // Sets the line's text and marks it for drawing; the pump that follows draws it, so the line is up
  // to date before the next blocking call.
  void SetLineText(ProgressLine line, const std::string& text) override;

  // Runs every event waiting for the thread and returns; never waits for one.
  void PumpMessages() override;

 protected:
  // Enter and Escape neither close the window nor press Cancel.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* Line(ProgressLine line) const;

  QLabel* notice_;
  QLabel* overwriteLine_;
  QLabel* flashLine_;
  QLabel* formatLine_;
  QPushButton* cancel_;
};

}  // namespace cardwright
