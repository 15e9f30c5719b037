// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cardwright/device/device_state.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/run_state.h"
#include "cardwright/platform/clock.h"
#include "cardwright/platform/linux_platform.h"
#include "cardwright/platform/tests/support/scratch.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/new_setting.h"

namespace cardwright::testing {

// Cards as the main window meets them: image files (or loop devices) mapped as drives in a drive map
// of the test's own, the Linux roles over it and the host libraries of `libraryFolder`, loaded as
// the program loads them.
class CardDesk {
 public:
  explicit CardDesk(const std::filesystem::path& libraryFolder = ShippingLibraryFolder())
      : platform_(map_.Directory().string(), libraryFolder.string()) {
    loaded_ = device_.selector.LoadPrimaryVariant() == 2;
  }

  bool Loaded() const { return loaded_; }
  // A sparse image of `bytes` mapped as a drive; its entry in the drive list ("D:").
  std::string AddImage(const std::string& name, uint64_t bytes) { return AddCard(scratch_.MakeImage(name, bytes)); }
  std::string AddCard(const std::filesystem::path& card) {
    char letter = 0;
    std::string error;
    if (!platform_.Map().AddCard(card.string(), letter, error)) return error;
    return std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":";
  }

  MainDialogParts Parts(bool checkApiMode = false) {
    return {device_, engine_, run_, texts_, clock_, false, checkApiMode};
  }
  const ScratchDir& Scratch() const { return scratch_; }
  RunState& Run() { return run_; }
  DeviceState& Device() { return device_; }
  ProgramResources& Texts() { return texts_; }
  platform::LibraryLoader& Loader() { return platform_.Roles().libraries; }

 private:
  ScratchDir scratch_;
  TestDriveMap map_{scratch_};
  platform::LinuxPlatform platform_;
  DeviceState device_{platform_.Roles(), false};
  bool loaded_ = false;
  EngineState engine_;
  RunState run_;
  ProgramResources texts_;
  SystemClock clock_;
};

// Runs `handle` on the next modal window of type W that comes up (a message box, a dialog), from
// inside its own event loop. Each window is handled once.
template <typename W>
void OnNextModal(std::function<void(W&)> handle) {
  // Owned by the application, so a window that never comes up leaves no timer behind.
  auto* poll = new QTimer(QCoreApplication::instance());
  QObject::connect(poll, &QTimer::timeout, [poll, handle = std::move(handle)] {
    auto* modal = qobject_cast<W*>(QApplication::activeModalWidget());
    if (modal == nullptr || !modal->isVisible() || modal->property("handledByTest").toBool()) return;
    modal->setProperty("handledByTest", true);
    poll->stop();
    poll->deleteLater();
    handle(*modal);
  });
  poll->start(0);
}

// What a message box showed.
struct SeenMessage {
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool operator==(const SeenMessage&) const = default;
};

// Answers the message boxes that come up, one after the other, from a script (OK once it runs out),
// and notes what each showed. By mouse, or by keyboard: Tab until the answer has the focus, then Enter.
class BoxAnswers {
 public:
  enum class By { Mouse, Keyboard };

  explicit BoxAnswers(std::deque<QMessageBox::StandardButton> script = {}, By by = By::Mouse)
      : script_(std::move(script)), by_(by) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { AnswerWaitingBox(); });
    poll_.start(0);
  }
  const std::vector<SeenMessage>& Seen() const { return seen_; }
  QStringList Texts() const {
    QStringList texts;
    for (const SeenMessage& message : seen_) texts << message.text;
    return texts;
  }
  // What stood beneath each text: the card a question is about.
  const QStringList& Details() const { return details_; }

 private:
  void AnswerWaitingBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->property("handledByTest").toBool()) return;
    box->setProperty("handledByTest", true);
    seen_.push_back({box->text(), box->icon()});
    details_ << box->informativeText();
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (!script_.empty()) {
      answer = script_.front();
      script_.pop_front();
    }
    QAbstractButton* button = box->button(answer);
    if (by_ == By::Mouse) {
      button->click();
      return;
    }
    for (int tabs = 0; tabs < kMostTabs && !button->hasFocus(); ++tabs) {
      QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box, Qt::Key_Tab);
    }
    QTest::keyClick(button, Qt::Key_Return);
  }

  static constexpr int kMostTabs = 8;  // more than a message box has buttons
  std::deque<QMessageBox::StandardButton> script_;
  By by_;
  std::vector<SeenMessage> seen_;
  QStringList details_;
  QTimer poll_;
};

// What fsck.fat says beyond its own banner and summary and the two notices every card of this
// layout gets where the system did not label the volume: the label stands in the root directory, and
// the FSInfo free-cluster count is left for the system to work out.
inline QString FsckProblems(const QString& output) {
  static const QRegularExpression known(QStringLiteral(
      "^(fsck\\.fat .*|There is no label in boot sector.*|  Auto-copying volume label.*|Free cluster summary "
      "uninitialized.*|Leaving filesystem unchanged\\.|.*: \\d+ files, \\d+/\\d+ clusters|)$"));
  QStringList problems;
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    if (!known.match(line).hasMatch()) problems << line;
  }
  return problems.join(QLatin1Char('\n'));
}

// Chooses in the options dialog when it comes up (a format type, and a size adjustment unless
// `size` is empty), then presses OK or Cancel; notes the types it offered.
inline void ChooseOptions(QStringList& offered, const QString& type, const QString& size, bool ok) {
  OnNextModal<NewSetting>([&offered, type, size, ok](NewSetting& setting) {
    auto* types = setting.findChild<QComboBox*>(QStringLiteral("formatTypeList"));
    for (int i = 0; i < types->count(); ++i) offered << types->itemText(i);
    types->setCurrentText(type);
    if (!size.isEmpty()) setting.findChild<QComboBox*>(QStringLiteral("sizeAdjustmentList"))->setCurrentText(size);
    setting.findChild<QPushButton*>(QLatin1String(ok ? "okButton" : "cancelButton"))->click();
  });
}

}  // namespace cardwright::testing
