// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/wait_dialog.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <string>

#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/resources/program_resources.h"

using cardwright::CWaitDialog;
using cardwright::ProgressLine;

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class WaitDialogTest : public QObject {
  Q_OBJECT

 private:
  static QLabel* Label(CWaitDialog& dialog, const char* name) { return dialog.findChild<QLabel*>(name); }
  static QPushButton* CancelButton(CWaitDialog& dialog) { return dialog.findChild<QPushButton*>("cancelButton"); }
  // Opens the window as a quick format does.
  static void Open(CWaitDialog& dialog) {
    const cardwright::ResourceModule& texts = dialog.Texts();
    dialog.Create({texts.LoadString(241), texts.LoadString(223), texts.LoadString(243), texts.LoadString(245),
                   texts.LoadString(248)});
  }

 private slots:
  // A run opens the window anew with its own opening lines; those of the run before are gone.
  void opensWithCaptionNoticeAndEmptyLines() {
    cardwright::RunState run;
    cardwright::ProgramResources texts;
    CWaitDialog dialog(run, texts);
    Open(dialog);
    dialog.ShowLine(ProgressLine::Format, "Format 100%");
    dialog.Close();
    QVERIFY(!dialog.isVisible());
    Open(dialog);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isModal());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Formatting ..."));
    QCOMPARE(Label(dialog, "noticeLine")->text(), QStringLiteral("Do not remove the drive during formatting."));
    QCOMPARE(CancelButton(dialog)->text(), QStringLiteral("Cancel"));
    QCOMPARE(Label(dialog, "formatLine")->text(), QStringLiteral("Format   0%"));
  }

  void enterAndEscapeDoNothing() {
    cardwright::RunState run;
    cardwright::RunFlags& flags = run.flags;
    cardwright::ProgramResources texts;
    CWaitDialog dialog(run, texts);
    Open(dialog);
    QPushButton* cancel = CancelButton(dialog);
    cancel->setFocus();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(cancel, key);
      QTest::keyClick(&dialog, key);
    }
    QVERIFY(dialog.isVisible());
    QCOMPARE(flags.CancelRequested, 0);
    QTest::keyClick(cancel, Qt::Key_Space);  // other keys still reach the button
    QCOMPARE(flags.CancelRequested, 1);
  }

  void cancelOnlySetsTheFlag() {
    cardwright::RunState run;
    cardwright::RunFlags& flags = run.flags;
    cardwright::ProgramResources texts;
    CWaitDialog dialog(run, texts);
    Open(dialog);
    QTest::mouseClick(CancelButton(dialog), Qt::LeftButton);
    QCOMPARE(flags.CancelRequested, 1);
    QCOMPARE(flags.AbortRequested, 0);
    QVERIFY(dialog.isVisible());
  }

  void showLineSetsTheLinesText_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("label");
    QTest::newRow("overwrite") << int(ProgressLine::Overwrite) << "overwriteLine";
    QTest::newRow("flash erase") << int(ProgressLine::FlashErase) << "flashLine";
    QTest::newRow("format") << int(ProgressLine::Format) << "formatLine";
  }

  void showLineSetsTheLinesText() {
    QFETCH(int, line);
    QFETCH(QString, label);
    cardwright::RunState run;
    cardwright::ProgramResources texts;
    CWaitDialog dialog(run, texts);
    Open(dialog);
    const char* names[] = {"overwriteLine", "flashLine", "formatLine"};
    QStringList before;
    for (const char* name : names) before << Label(dialog, name)->text();
    dialog.ShowLine(ProgressLine(line), "OverWrite ERASE  37% [5767168 / 15523840]");
    for (int i = 0; i < 3; ++i) {
      const QString expected = names[i] == label ? QStringLiteral("OverWrite ERASE  37% [5767168 / 15523840]") : before[i];
      QCOMPARE(Label(dialog, names[i])->text(), expected);
    }
  }

  void formatLineUsesTheLanguageInUse() {
    cardwright::platform::LinuxLibraryLoader loader(CARDWRIGHT_LIBRARY_DIR);
    cardwright::ProgramResources texts;
    texts.Use(cardwright::LanguageLibrary::Load(loader, "JPN"));
    cardwright::RunState run;
    cardwright::RunFlags& flags = run.flags;
    flags.FormatProgressEnabled = 1;
    CWaitDialog dialog(run, texts);
    Open(dialog);
    dialog.ReportFormatProgress(42, 100);
    QCOMPARE(Label(dialog, "formatLine")->text(), QStringLiteral("フォーマット  42%"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("フォーマット中..."));
    QCOMPARE(CancelButton(dialog)->text(), QStringLiteral("キャンセル"));
  }

  // A line is drawn by the pump that follows its change, and the rest of the window is not drawn
  // again. A line that changes with every chunk is drawn once a frame of the screen, with its newest
  // text, and not once a chunk.
  void aRunOfChunksPaintsItsLineOncePerFrame() {
    cardwright::RunState run;
    cardwright::ProgramResources texts;
    CWaitDialog dialog(run, texts);
    Open(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.PumpMessages();
    PaintCounter overwrite(Label(dialog, "overwriteLine"));
    PaintCounter format(Label(dialog, "formatLine"));
    PaintCounter flash(Label(dialog, "flashLine"));
    PaintCounter notice(Label(dialog, "noticeLine"));

    dialog.SetLineText(ProgressLine::Overwrite, "OverWrite ERASE   0% [256 / 65536]");
    QCOMPARE(overwrite.paints, 0);
    dialog.PumpMessages();
    QCOMPARE(overwrite.paints, 1);

    constexpr int kChunks = 2000;
    QElapsedTimer clock;
    clock.start();
    for (int chunk = 1; chunk <= kChunks; ++chunk) {
      dialog.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE   0% [" + std::to_string(256 * (chunk + 1)) + " / 1000000]");
    }
    const qint64 frames = clock.elapsed() / 16 + 2;
    QVERIFY2(overwrite.paints <= 1 + frames, qPrintable(QString::number(overwrite.paints)));
    QTRY_COMPARE(Label(dialog, "overwriteLine")->text(), QStringLiteral("OverWrite ERASE   0% [512256 / 1000000]"));
    QCOMPARE(format.paints + flash.paints + notice.paints, 0);

    dialog.ShowLine(ProgressLine::Overwrite, "OverWrite ERASE CANCEL");
    dialog.Close();  // a text still waiting for its frame is the window's last word
    QCOMPARE(Label(dialog, "overwriteLine")->text(), QStringLiteral("OverWrite ERASE CANCEL"));
  }

  // The pump is where a click on Cancel reaches the run.
  void pumpDeliversWaitingEvents() {
    cardwright::RunState run;
    cardwright::RunFlags& flags = run.flags;
    cardwright::ProgramResources texts;
    CWaitDialog dialog(run, texts);
    Open(dialog);
    QMetaObject::invokeMethod(CancelButton(dialog), &QPushButton::click, Qt::QueuedConnection);
    QCOMPARE(flags.CancelRequested, 0);
    dialog.PumpMessages();
    QCOMPARE(flags.CancelRequested, 1);
    dialog.PumpMessages();  // an empty queue returns at once
  }
};

QTEST_MAIN(WaitDialogTest)
#include "wait_dialog_test.moc"
