// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/main_dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include "cardwright/resources/product_version.h"
#include "cardwright/resources/string_table.h"
#include "cardwright/ui/about_box.h"
#include "cardwright/ui/animation_player.h"
#include "cardwright/ui/images.h"
#include "cardwright/ui/mnemonics.h"
#include "cardwright/ui/sleep_monitor.h"
#include "cardwright/ui/volume_monitor.h"
#include "cardwright/ui/wait_dialog.h"

namespace cardwright {
namespace {

constexpr int kFontPoints = 9;
constexpr int kDialogWidth = 238;
constexpr int kDialogHeight = 191;

// The rounded white panel behind the instruction and the trademark notice, in dialog units, and its
// corner ellipse in pixels.
constexpr int kPanelLeft = 68;
constexpr int kPanelTop = 8;
constexpr int kPanelRight = 233;
constexpr int kPanelBottom = 68;
constexpr int kPanelCornerPixels = 10;
constexpr QRgb kPanelPen = 0x808080;

struct PictureResource {
  CardPicture picture;
  const char* image;
  const char* name;
};

// The five card pictures share one place; the drive list model says which one shows.
constexpr std::array<PictureResource, 5> kPictures = {{
    {CardPicture::NoDrive, images::kCardNoDrive, "pictureNoDrive"},
    {CardPicture::NotSupported, images::kCardUnsupported, "pictureNotSupported"},
    {CardPicture::Sd, images::kCardSd, "pictureSd"},
    {CardPicture::Sdhc, images::kCardSdhc, "pictureSdhc"},
    {CardPicture::Sdxc, images::kCardSdxc, "pictureSdxc"},
}};

QLabel* AddRightAligned(QDialog& dialog, const DialogUnits& units, const char* name, const char* text, int x, int y,
                        int width, int height) {
  QLabel* label = AddStatic(dialog, units, name, x, y, width, height);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  label->setText(QString::fromLatin1(text));
  return label;
}

void AddGroupBox(QDialog& dialog, const DialogUnits& units, int x, int y, int width, int height) {
  auto* frame = new QGroupBox(&dialog);
  units.Place(*frame, x, y, width, height);
  frame->lower();
}

QPushButton* AddButton(QDialog& dialog, const DialogUnits& units, const char* name, int x, int y, int width,
                       int height) {
  auto* button = new QPushButton(&dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  units.Place(*button, x, y, width, height);
  return button;
}

void MakeSunken(QLabel& label) { label.setFrameStyle(QFrame::Panel | QFrame::Sunken); }

// Black on the white of the panel.
void PutOnPanel(QLabel& label) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  label.setPalette(palette);
  label.setAutoFillBackground(true);
}

}  // namespace

QString MainWindowTitle(int majorNumber, int minorNumber, bool retryMode) {
  QString title = QStringLiteral("Cardwright V%1.%2").arg(majorNumber).arg(minorNumber);
  if (retryMode) title += QStringLiteral(" [RETRY MODE]");
  return title;
}

CCardwrightDlg::CCardwrightDlg(MainDialogParts parts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      parts_(parts),
      units_(ApplyTemplate(*this, kFontPoints, kDialogWidth, kDialogHeight)) {
  BuildControls();
  waitDialog_ = new CWaitDialog(parts_.run, parts_.texts, this);

  setWindowIcon(QIcon(images::ResourcePath(images::kProgramIcon)));
  if (animation_->Open()) animation_->Play();
  setWindowTitle(MainWindowTitle(kProductVersion.majorNumber, kProductVersion.minorNumber, parts_.retryMode));
  SetTexts();
  UpdateOptionDescription();
  sizeValue_->clear();
  sizeUnit_->clear();
  labelBox_->clear();
  labelBox_->setEnabled(false);
  RefreshDriveList();
  StartPollTimer();

  auto* volumes = new VolumeMonitor(this);
  connect(volumes, &VolumeMonitor::VolumeChanged, this, &CCardwrightDlg::OnVolumeChange);
  auto* power = new SleepMonitor(this);
  connect(power, &SleepMonitor::PowerBroadcast, this, &CCardwrightDlg::OnPowerBroadcast);
}

CCardwrightDlg::~CCardwrightDlg() { StopPollTimer(); }

void CCardwrightDlg::BuildControls() {
  for (std::size_t i = 0; i < kPictures.size(); ++i) {
    QLabel* picture = AddStatic(*this, units_, kPictures[i].name, 7, 7, 53, 61);
    MakeSunken(*picture);
    picture->hide();
    pictures_[i] = picture;
  }
  instruction_ = AddStatic(*this, units_, "instruction", 80, 14, 106, 34);
  PutOnPanel(*instruction_);
  animation_ = new AnimationPlayer(this);
  animation_->move(units_.X(189), units_.Y(20));
  trademark_ = AddStatic(*this, units_, "trademark", 80, 50, 144, 16);
  PutOnPanel(*trademark_);

  AddGroupBox(*this, units_, 7, 71, 224, 41);
  driveLabel_ = AddRightAligned(*this, units_, "driveLabel", "Drive : ", 11, 80, 24, 8);
  driveList_ = new QComboBox(this);
  driveList_->setObjectName(QStringLiteral("driveList"));
  // Wide enough for a letter with the model and size of its card; Refresh moves to the row's end, in
  // line with the label box below.
  units_.PlaceDropDown(*driveList_, 38, 78, 130);
  connect(driveList_, &QComboBox::activated, this, &CCardwrightDlg::OnDriveSelected);
  refresh_ = AddButton(*this, units_, "refreshButton", 172, 77, 51, 14);
  connect(refresh_, &QPushButton::clicked, this, &CCardwrightDlg::OnRefresh);
  AddRightAligned(*this, units_, "sizeLabel", "Size  : ", 11, 98, 24, 8);
  sizeValue_ = AddStatic(*this, units_, "sizeValue", 38, 96, 42, 12);
  sizeValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  MakeSunken(*sizeValue_);
  sizeUnit_ = AddStatic(*this, units_, "sizeUnit", 84, 98, 13, 8);
  volumeLabel_ = AddRightAligned(*this, units_, "volumeLabelLabel", "Volume Label  : ", 100, 98, 50, 8);
  labelBox_ = new QLineEdit(this);
  labelBox_->setObjectName(QStringLiteral("labelBox"));
  units_.Place(*labelBox_, 152, 95, 71, 14);
  driveLabel_->setBuddy(driveList_);
  volumeLabel_->setBuddy(labelBox_);

  AddGroupBox(*this, units_, 7, 114, 224, 51);
  optionLabel_ = AddStatic(*this, units_, "optionLabel", 12, 121, 101, 11);
  option_ = AddButton(*this, units_, "optionButton", 159, 120, 66, 13);
  connect(option_, &QPushButton::clicked, this, &CCardwrightDlg::OnOption);
  description_ = AddStatic(*this, units_, "optionDescription", 14, 136, 210, 24);
  MakeSunken(*description_);

  format_ = AddButton(*this, units_, "formatButton", 122, 170, 50, 14);
  connect(format_, &QPushButton::clicked, this, &CCardwrightDlg::OnFormat);
  exit_ = AddButton(*this, units_, "exitButton", 181, 170, 50, 14);
  connect(exit_, &QPushButton::clicked, this, &QDialog::accept);

  // F5 counts wherever the focus is in this window.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CCardwrightDlg::SetTexts() {
  // Mnemonics in the order of the focus chain, so the first controls get their initials.
  const QStringList marked = WithMnemonics({QStringLiteral("Drive : "), Text(text::kRefreshButton),
                                            QStringLiteral("Volume Label  : "), Text(text::kOptionButton),
                                            Text(text::kFormatButton), Text(text::kExitButton)});
  driveLabel_->setText(marked[0]);
  refresh_->setText(marked[1]);
  volumeLabel_->setText(marked[2]);
  option_->setText(marked[3]);
  format_->setText(marked[4]);
  exit_->setText(marked[5]);
  instruction_->setText(Text(kMessageFormatInstruction));
  trademark_->setText(Text(text::kTrademarkNotice));
  optionLabel_->setText(Text(text::kOptionLabel));
}

// The panel lies under the instruction and the trademark notice, whose white matches its fill.
void CCardwrightDlg::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(kPanelPen), 1));
  painter.setBrush(Qt::white);
  const QRect panel(QPoint(units_.X(kPanelLeft), units_.Y(kPanelTop)),
                    QPoint(units_.X(kPanelRight) - 1, units_.Y(kPanelBottom) - 1));
  painter.drawRoundedRect(panel, kPanelCornerPixels / 2, kPanelCornerPixels / 2);
  QDialog::paintEvent(event);
}

// Linux desktops give a dialog no system menu of its own to add to, so the About item is offered in
// the window's context menu.
void CCardwrightDlg::contextMenuEvent(QContextMenuEvent* event) {
  const QString about = Text(text::kAboutMenu);
  if (about.isEmpty()) return;
  QMenu menu(this);
  menu.addAction(about, this, &CCardwrightDlg::OnAbout);
  menu.exec(event->globalPos());
}

void CCardwrightDlg::OnAbout() {
  CAboutBox box(parts_.texts.LanguageCode());
  box.exec();
}

QLabel* CCardwrightDlg::Picture(CardPicture picture) const {
  std::size_t index = 0;
  while (index + 1 < kPictures.size() && kPictures[index].picture != picture) ++index;
  QLabel* label = pictures_[index];
  if (label->pixmap().isNull()) {
    label->setPixmap(QPixmap(images::ResourcePath(QString::fromLatin1(kPictures[index].image))));
    label->adjustSize();
  }
  return label;
}

void CCardwrightDlg::SetEnabled(std::initializer_list<QWidget*> controls, bool on) {
  for (QWidget* control : controls) control->setEnabled(on);
}

QString CCardwrightDlg::Text(int id) const { return QString::fromStdString(parts_.texts.LoadString(id)); }

}  // namespace cardwright
