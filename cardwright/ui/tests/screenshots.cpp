// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pictures of the options dialog, the progress dialog during a run, a message box and the
// about box, and of the main window for each kind of card, its open drive list, a question before a
// format and a completion report, in English and in each language library, into the folder given on
// the command line, for a person to look at.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/ui/about_box.h"
#include "cardwright/ui/message_box.h"
#include "cardwright/ui/new_setting.h"
#include "cardwright/ui/tests/card_desk.h"
#include "cardwright/ui/wait_dialog.h"

namespace {

bool Save(QWidget& widget, const QDir& folder, const QString& name) {
  const QString file = folder.filePath(name);
  if (!widget.grab().save(file, "PNG")) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

bool SaveAll(const cardwright::ProgramResources& texts, const QDir& folder, const QString& language) {
  cardwright::FormatOptions options;
  options.formatType = cardwright::FormatType::FullErase;
  options.sizeAdjustment = 1;
  cardwright::NewSetting setting(texts, options, 1);
  setting.show();
  bool ok = Save(setting, folder, QStringLiteral("options-%1.png").arg(language));

  cardwright::RunState run;
  cardwright::CWaitDialog progress(run, texts);
  progress.Create({texts.LoadString(241), texts.LoadString(223), texts.LoadString(252), texts.LoadString(245),
                   texts.LoadString(248)});
  progress.ShowLine(cardwright::ProgressLine::Overwrite, texts.LoadString(242) + "  37% [46137344 / 124735488]");
  progress.ShowLine(cardwright::ProgressLine::FlashErase, texts.LoadString(245));
  progress.ShowLine(cardwright::ProgressLine::Format, texts.LoadString(248));
  ok = Save(progress, folder, QStringLiteral("progress-%1.png").arg(language)) && ok;
  progress.Close();

  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    ok = Save(*box, folder, QStringLiteral("message-%1.png").arg(language)) && ok;
    box->button(QMessageBox::Ok)->click();
  });
  cardwright::AppMessageBox(QString::fromStdString(texts.LoadString(215)));

  cardwright::CAboutBox about(texts.LanguageCode());
  about.show();
  return Save(about, folder, QStringLiteral("about-%1.png").arg(language)) && ok;
}

constexpr uint64_t kGiB = uint64_t{1} << 30;

// The main window with one card of `bytes` (none for 0), or with the 4096-byte-sector disk of more
// than 2 TiB that cannot be formatted, which needs a loop device.
bool SaveMainWindow(const QString& language, const QDir& folder, const QString& name, uint64_t bytes,
                    bool oversized) {
  cardwright::testing::CardDesk desk(CARDWRIGHT_LIBRARY_DIR);
  if (!language.isEmpty()) desk.Texts().Use(cardwright::LanguageLibrary::Load(desk.Loader(), language.toStdString()));
  std::unique_ptr<cardwright::testing::LoopDevice> loop;
  if (oversized) {
    const std::string why = cardwright::testing::LoopDevicesUnavailable();
    if (!why.empty()) {
      std::printf("screenshots: no picture of a card that cannot be formatted: %s\n", why.c_str());
      return true;
    }
    loop = cardwright::testing::LoopDevice::Attach(
        desk.Scratch().MakeImage("oversized.img", (uint64_t{1} << 41) + 4096), {.sectorBytes = 4096});
    if (loop == nullptr) return false;
    desk.AddCard(loop->Path());
  } else if (bytes != 0) {
    desk.AddImage("card.img", bytes);
  }
  cardwright::CCardwrightDlg dialog(desk.Parts());
  dialog.show();
  return Save(dialog, folder, name);
}

// Two cards in the drive list, opened; then a quick format of the first, a 4 GiB card, through the
// main window: its last question, which names the card, and its completion report.
bool SaveReport(const QString& language, const QDir& folder, const QString& suffix) {
  cardwright::testing::CardDesk desk(CARDWRIGHT_LIBRARY_DIR);
  if (!language.isEmpty()) desk.Texts().Use(cardwright::LanguageLibrary::Load(desk.Loader(), language.toStdString()));
  desk.AddImage("card.img", 4 * kGiB);
  desk.AddImage("camera.img", 64 * kGiB);
  cardwright::CCardwrightDlg dialog(desk.Parts());
  dialog.show();
  auto* drives = dialog.findChild<QComboBox*>(QStringLiteral("driveList"));
  drives->showPopup();
  bool ok = Save(*drives->view()->window(), folder, QStringLiteral("drives-%1.png").arg(suffix));
  drives->hidePopup();
  dialog.findChild<QLineEdit*>(QStringLiteral("labelBox"))->setText(QStringLiteral("PHOTOS"));
  const QString question = QString::fromStdString(desk.Texts().LoadString(207));
  const QString reportStart = QString::fromStdString(desk.Texts().LoadString(218));
  bool saved = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (box->text() == question) ok = Save(*box, folder, QStringLiteral("question-%1.png").arg(suffix)) && ok;
    if (box->text().startsWith(reportStart)) saved = Save(*box, folder, QStringLiteral("report-%1.png").arg(suffix));
    box->button(QMessageBox::Ok)->click();
  });
  answer.start(0);
  dialog.findChild<QPushButton*>(QStringLiteral("formatButton"))->click();
  if (!saved) std::fprintf(stderr, "screenshots: the format showed no completion report\n");
  return saved && ok;
}

bool SaveMainWindows(const QString& language, const QDir& folder, const QString& suffix) {
  const std::pair<const char*, uint64_t> cards[] = {{"none", 0}, {"sd", 2 * kGiB}, {"sdhc", 32 * kGiB}, {"sdxc", 64 * kGiB}};
  bool ok = true;
  for (const auto& [card, bytes] : cards) {
    ok = SaveMainWindow(language, folder, QStringLiteral("main-%1-%2.png").arg(QLatin1String(card), suffix), bytes,
                        false) && ok;
  }
  ok = SaveMainWindow(language, folder, QStringLiteral("main-unsupported-%1.png").arg(suffix), 0, true) && ok;
  return SaveReport(language, folder, suffix) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: cardwright_ui_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "screenshots: cannot create %s\n", argv[1]);
    return 1;
  }
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(fusion);
    QApplication::setPalette(fusion->standardPalette());
  }

  // The loader outlives the texts, whose language libraries it frees when they go.
  cardwright::platform::LinuxLibraryLoader loader(CARDWRIGHT_LIBRARY_DIR);
  cardwright::ProgramResources texts;
  bool ok = SaveAll(texts, folder, QStringLiteral("en"));
  ok = SaveMainWindows(QString(), folder, QStringLiteral("en")) && ok;
  const std::pair<const char*, const char*> languages[] = {{"JPN", "ja"}, {"CHS", "zh_CN"}, {"CHT", "zh_TW"}};
  for (const auto& [code, suffix] : languages) {
    ok = SaveMainWindows(QString::fromLatin1(code), folder, QString::fromLatin1(suffix)) && ok;
    auto library = cardwright::LanguageLibrary::Load(loader, code);
    if (library == nullptr) {
      std::fprintf(stderr, "screenshots: %s does not load from %s\n", code, CARDWRIGHT_LIBRARY_DIR);
      return 1;
    }
    texts.Use(std::move(library));
    ok = SaveAll(texts, folder, QString::fromLatin1(suffix)) && ok;
  }
  return ok ? 0 : 1;
}
