// SPDX-License-Identifier: GPL-3.0-or-later
// Cardwright as a user runs it, driven through its window: once the first card is listed it picks
// the overwrite under Option, presses Format, answers every question with OK and closes the window
// after the report (the first message once the progress window has shown). Prints one line: the
// seconds from the press to the report, the largest gap between two turns of the event loop during
// the run and the gaps' 99.9th percentile (both in ms), and how many turns the run had.
//
//   cardwright_window_overwrite_probe --card DEVICE
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/new_setting.h"
#include "cardwright/ui/program.h"
#include "cardwright/ui/wait_dialog.h"

namespace {

// A timer of no interval ticks once in every turn of the event loop; the run's gaps are the times
// between ticks.
constexpr int kTickMilliseconds = 0;

class WindowDriver final : public QObject {
 public:
  WindowDriver() {
    connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
    tick_.start(kTickMilliseconds);
  }

  void Report() const {
    if (seconds_ < 0) {
      std::fprintf(stderr, "window_overwrite_probe: the run did not end with a report\n");
      return;
    }
    std::vector<double> gaps = gaps_;
    std::sort(gaps.begin(), gaps.end());
    const double largest = gaps.empty() ? 0 : gaps.back();
    const double p999 = gaps.empty() ? 0 : gaps[std::min(gaps.size() - 1, gaps.size() * 999 / 1000)];
    std::printf("%.3f %.1f %.1f %zu\n", seconds_, largest, p999, gaps.size());
  }

 private:
  void Tick() {
    if (running_) {
      const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
      gaps_.push_back(now - lastTick_);
      lastTick_ = now;
      if (main_->WaitDialog().isVisible()) progressShown_ = true;
    }
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return Answer(*box);
    if (auto* options = qobject_cast<cardwright::NewSetting*>(QApplication::activeModalWidget())) {
      return ChooseOverwrite(*options);
    }
    if (started_) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* main = qobject_cast<cardwright::CCardwrightDlg*>(window);
      if (main != nullptr && main->isVisible() && main->findChild<QComboBox*>("driveList")->count() > 0) {
        // Started outside this slot: a timer does not fire again while its own slot runs.
        started_ = true;
        QMetaObject::invokeMethod(this, [this, main] { Start(*main); }, Qt::QueuedConnection);
        return;
      }
    }
  }

  void Start(cardwright::CCardwrightDlg& main) {
    main_ = &main;
    main.findChild<QPushButton*>("optionButton")->click();
    clock_.start();
    lastTick_ = 0;
    running_ = true;
    main.findChild<QPushButton*>("formatButton")->click();
    main.accept();
  }

  void ChooseOverwrite(cardwright::NewSetting& options) {
    auto* types = options.findChild<QComboBox*>("formatTypeList");
    types->setCurrentIndex(types->count() - 1);  // the overwrite is the last type offered
    options.findChild<QPushButton*>("okButton")->click();
  }

  // Questions are answered OK; the report ends the run.
  void Answer(QMessageBox& box) {
    if (box.property("answered").toBool()) return;
    box.setProperty("answered", true);
    std::fprintf(stderr, "window_overwrite_probe: message: %s\n", qPrintable(box.text()));
    if (running_ && progressShown_) {
      seconds_ = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
      running_ = false;
    }
    QAbstractButton* answer = box.button(QMessageBox::Ok);
    if (answer == nullptr) answer = box.defaultButton() != nullptr ? box.defaultButton() : box.buttons().front();
    QMetaObject::invokeMethod(answer, &QAbstractButton::click, Qt::QueuedConnection);
  }

  QTimer tick_;
  QElapsedTimer clock_;
  cardwright::CCardwrightDlg* main_ = nullptr;
  bool started_ = false;
  bool running_ = false;
  bool progressShown_ = false;
  double lastTick_ = 0;
  double seconds_ = -1;
  std::vector<double> gaps_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  WindowDriver driver;
  const int exitCode = cardwright::RunCardwright();
  driver.Report();
  return exitCode;
}
