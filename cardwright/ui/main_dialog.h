// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <initializer_list>
#include <string>

#include "cardwright/device/drive_list.h"
#include "cardwright/engine/volume_driver.h"
#include "cardwright/format/format_command.h"
#include "cardwright/platform/clock.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/ui/dialog_units.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cardwright {

class AnimationPlayer;
class CWaitDialog;

// What the main window works with; the application holds each piece for the program's life.
struct MainDialogParts {
  DeviceState& device;
  EngineState& engine;
  RunState& run;
  const ProgramResources& texts;
  const Clock& clock;
  bool retryMode = false;
  bool checkApiMode = false;
};

// The main window (template 102): the drive list with the card's picture, size and label, the format
// options, and the Format, Refresh, Option and Exit buttons. What it shows of the drives comes from
// the drive list model and is copied into the controls. A one-second poll timer and the system's
// volume and power notices keep it current between formats.
class CCardwrightDlg final : public QDialog, private FormatPrompts {
  Q_OBJECT

 public:
  explicit CCardwrightDlg(MainDialogParts parts, QWidget* parent = nullptr);
  ~CCardwrightDlg() override;

  // Sets the option description from the options and repaints at once.
  void UpdateOptionDescription();
  // 1 when the flash-erase types may be offered for the drive; 0 when they were dropped.
  int CheckEraseAvailability(const std::string& rootPath);
  // Rebuilds the drive list and shows the selected drive's card.
  void RefreshDriveList();
  // The label box, Format, Refresh, Option, the drive list and Exit, together.
  void EnableControls(bool on);

  const FormatOptions& Options() const { return options_; }
  bool PollTimerRunning() const { return pollTimerId_ != 0; }
  CWaitDialog& WaitDialog() { return *waitDialog_; }

 public Q_SLOTS:
  void OnFormat();
  void OnRefresh();
  void OnOption();
  void OnAbout();
  // The user picked another drive.
  void OnDriveSelected();
  // A volume arrived or went away.
  void OnVolumeChange();
  // A power broadcast of the system, by event number.
  void OnPowerBroadcast(int event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void reject() override;

 private:
  // The Format command's questions, messages and busy state, in this window.
  bool Confirm(const std::string& text) override;
  void ShowMessage(const std::string& text, MessageStyle style) override;
  void SetBusy(bool busy) override;

  void BuildControls();
  void SetTexts();
  void ShowDriveList(const DriveListView& view);
  void ShowWholeEntries();
  void ShowCard(const CardSizeView& card);
  // The picture's label, its image decoded the first time it is asked for.
  QLabel* Picture(CardPicture picture) const;
  static void SetEnabled(std::initializer_list<QWidget*> controls, bool on);
  void StartPollTimer();
  void StopPollTimer();
  // The letter of the drive chosen in the list ("E:"), whatever its item shows beside it.
  std::string CurrentEntry() const;
  // The chosen drive as a root path: "E:" becomes "E:\".
  std::string RootPath() const;
  QString Text(int id) const;

  MainDialogParts parts_;
  DialogUnits units_;
  FormatOptions options_;
  int pollTimerId_ = 0;
  bool busy_ = false;

  std::array<QLabel*, 5> pictures_{};
  QLabel* instruction_ = nullptr;
  AnimationPlayer* animation_ = nullptr;
  QLabel* trademark_ = nullptr;
  QLabel* driveLabel_ = nullptr;
  QComboBox* driveList_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QLabel* sizeValue_ = nullptr;
  QLabel* sizeUnit_ = nullptr;
  QLabel* volumeLabel_ = nullptr;
  QLineEdit* labelBox_ = nullptr;
  QLabel* optionLabel_ = nullptr;
  QPushButton* option_ = nullptr;
  QLabel* description_ = nullptr;
  QPushButton* format_ = nullptr;
  QPushButton* exit_ = nullptr;
  CWaitDialog* waitDialog_ = nullptr;
};

// "Cardwright V3.1", and " [RETRY MODE]" after it in the retry mode.
QString MainWindowTitle(int majorNumber, int minorNumber, bool retryMode);

}  // namespace cardwright
