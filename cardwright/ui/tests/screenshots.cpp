// Writes pictures of the options dialog, the progress dialog during a run, a message box and the
// about box, in English and in each language library, into the folder given on the command line, for
// a person to look at.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/resources/program_resources.h"
#include "cardwright/ui/about_box.h"
#include "cardwright/ui/message_box.h"
#include "cardwright/ui/new_setting.h"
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

  cardwright::ProgramResources texts;
  bool ok = SaveAll(texts, folder, QStringLiteral("en"));
  cardwright::platform::LinuxLibraryLoader loader(CARDWRIGHT_LIBRARY_DIR);
  const std::pair<const char*, const char*> languages[] = {{"JPN", "ja"}, {"CHS", "zh_CN"}, {"CHT", "zh_TW"}};
  for (const auto& [code, suffix] : languages) {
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
