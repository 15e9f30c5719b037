// SPDX-License-Identifier: GPL-3.0-or-later
// The main window over image cards (and loop devices, as root) in a drive map of the test's own,
// with the real host libraries.
#include "cardwright/ui/main_dialog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "cardwright/platform/tests/support/command.h"
#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/partitioned_disk.h"
#include "cardwright/ui/dialog_units.h"
#include "cardwright/ui/new_setting.h"
#include "cardwright/ui/tests/card_desk.h"
#include "cardwright/ui/wait_dialog.h"

using cardwright::CCardwrightDlg;
using cardwright::testing::BoxAnswers;
using cardwright::testing::CardDesk;
using cardwright::testing::ChooseOptions;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kMiB = uint64_t{1} << 20;

template <typename W>
W* Child(CCardwrightDlg& dialog, const char* name) {
  return dialog.findChild<W*>(QString::fromLatin1(name));
}

QString Text(CCardwrightDlg& dialog, const char* name) { return Child<QLabel>(dialog, name)->text(); }

// The names of the card pictures that show; the window shows exactly one.
QStringList ShownPictures(CCardwrightDlg& dialog) {
  QStringList shown;
  for (const char* name : {"pictureNoDrive", "pictureNotSupported", "pictureSd", "pictureSdhc", "pictureSdxc"}) {
    if (!Child<QLabel>(dialog, name)->isHidden()) shown << QString::fromLatin1(name);
  }
  return shown;
}

// The first partition's start sector in the partition table, and the FAT12/16 boot sector's label.
constexpr uint64_t kPartitionStartAt = 0x1C6;
constexpr uint64_t kFat16LabelAt = 0x2B;

// Moves the focus with Tab, as a user would, until `target` has it; false when it never comes.
bool TabTo(QWidget* target) {
  constexpr int kMostTabs = 16;  // more than the window has controls
  for (int tabs = 0; tabs < kMostTabs && !target->hasFocus(); ++tabs) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  return target->hasFocus();
}

QString English(int id) { return QString::fromStdString(cardwright::ProgramResources().LoadString(id)); }

// The 4096-byte-sector disk of more than 2 TiB that the program cannot format; null when loop
// devices cannot be had here.
std::unique_ptr<cardwright::testing::LoopDevice> OversizedDisk(const CardDesk& desk) {
  if (!cardwright::testing::LoopDevicesUnavailable().empty()) return nullptr;
  const fs::path image = desk.Scratch().MakeImage("oversized.img", (uint64_t{1} << 41) + 4096);
  return cardwright::testing::LoopDevice::Attach(image, {.sectorBytes = 4096});
}

}  // namespace

class MainDialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void showsItsTextsAtTheTemplatesSize() {
    CardDesk desk;
    QVERIFY(desk.Loaded());
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Cardwright V3.1"));
    const QSize templateSize = cardwright::DialogUnits(dialog.font()).Size(238, 191);
    QCOMPARE(dialog.minimumSize(), templateSize);
    QCOMPARE(dialog.maximumSize(), templateSize);
    QCOMPARE(Child<QPushButton>(dialog, "formatButton")->text(), QStringLiteral("&Format"));
    QCOMPARE(Child<QPushButton>(dialog, "exitButton")->text(), QStringLiteral("&Exit"));
    QCOMPARE(Child<QPushButton>(dialog, "refreshButton")->text(), QStringLiteral("&Refresh"));
    QCOMPARE(Child<QPushButton>(dialog, "optionButton")->text(), QStringLiteral("&Option"));
    QCOMPARE(Text(dialog, "optionLabel"), QStringLiteral("Format Option :"));
    QCOMPARE(Text(dialog, "trademark"), English(272));
    QCOMPARE(Text(dialog, "optionDescription"), QStringLiteral("QUICK FORMAT, FORMAT SIZE ADJUSTMENT OFF"));
    QVERIFY(dialog.PollTimerRunning());
    QCOMPARE(cardwright::MainWindowTitle(3, 1, true), QStringLiteral("Cardwright V3.1 [RETRY MODE]"));
  }

  // What the window shows for the selected drive, by the card's size.
  void showsTheCardOfEachSize_data() {
    QTest::addColumn<uint64_t>("bytes");  // 0: no card; 1: the oversized disk
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("instruction");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("formatEnabled");
    QTest::newRow("no drive") << uint64_t{0} << "pictureNoDrive" << 206 << "" << "" << false;
    QTest::newRow("SD, 2 GiB") << 2 * kGiB << "pictureSd" << 206 << "2.00" << "GB" << true;
    QTest::newRow("SDHC, 32 GiB") << 32 * kGiB << "pictureSdhc" << 206 << "32.0" << "GB" << true;
    QTest::newRow("SDXC, 64 GiB") << 64 * kGiB << "pictureSdxc" << 206 << "64.0" << "GB" << true;
    QTest::newRow("not supported") << uint64_t{1} << "pictureNotSupported" << 221 << " " << "" << false;
  }

  void showsTheCardOfEachSize() {
    QFETCH(uint64_t, bytes);
    CardDesk desk;
    std::unique_ptr<cardwright::testing::LoopDevice> oversized;
    if (bytes == 1) {
      oversized = OversizedDisk(desk);
      if (oversized == nullptr) QSKIP("the oversized disk needs a loop device: root and the loop driver");
      QCOMPARE(desk.AddCard(oversized->Path()), QStringLiteral("D:").toStdString());
    } else if (bytes != 0) {
      QCOMPARE(desk.AddImage("card.img", bytes), std::string("D:"));
    }
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    QTEST(ShownPictures(dialog).join(QString()), "picture");
    QFETCH(int, instruction);
    QCOMPARE(Text(dialog, "instruction"), English(instruction));
    QTEST(Text(dialog, "sizeValue"), "size");
    QTEST(Text(dialog, "sizeUnit"), "unit");
    QTEST(Child<QPushButton>(dialog, "formatButton")->isEnabled(), "formatEnabled");
    QTEST(Child<QLineEdit>(dialog, "labelBox")->isEnabled(), "formatEnabled");
    QCOMPARE(Child<QComboBox>(dialog, "driveList")->isEnabled(), bytes != 0);
  }

  void optionsDialogSetsTheOptionsAndCancelKeepsThem() {
    CardDesk desk;
    desk.AddImage("first.img", 64 * kMiB);
    desk.AddImage("second.img", 64 * kMiB);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    auto* option = Child<QPushButton>(dialog, "optionButton");

    QStringList offered;
    ChooseOptions(offered, QStringLiteral("FULL (Erase)"), QStringLiteral("ON"), true);
    option->click();
    QCOMPARE(offered, QStringList({"QUICK", "FULL (Erase)", "FULL (OverWrite)"}));
    QCOMPARE(Text(dialog, "optionDescription"), English(264));

    offered.clear();
    ChooseOptions(offered, QStringLiteral("QUICK"), QStringLiteral("OFF"), false);
    option->click();
    QCOMPARE(Text(dialog, "optionDescription"), English(264));

    // Another drive keeps the type and turns the size adjustment off.
    auto* drives = Child<QComboBox>(dialog, "driveList");
    QTest::keyClick(drives, Qt::Key_Down);
    QCOMPARE(drives->currentText(), QStringLiteral("E:  second.img 67.1 MB"));
    QCOMPARE(Text(dialog, "optionDescription"), English(263));
    QCOMPARE(dialog.Options().formatType, cardwright::FormatType::FullErase);
  }

  // In the check-API mode a card that does not answer the flash-erase probe is offered no erase type.
  void checkApiModeOffersNoEraseForACardThatDoesNotConfirmIt() {
    cardwright::testing::ScratchDir folders;
    const fs::path libraries = cardwright::testing::LibraryFolder(
        folders, "probe-refused",
        {{"libvantor.so", cardwright::testing::ShippingLibrary("libvantor.so")},
         {"liblumecore.so", cardwright::testing::TestLibrary("faultplan", "liblumecore.so")}});
    qputenv("SDHOST_FAULT_PLAN", "init=0x600");
    CardDesk desk(libraries);
    desk.AddImage("card.img", 64 * kMiB);
    CCardwrightDlg dialog(desk.Parts(true));
    dialog.show();
    QStringList offered;
    ChooseOptions(offered, QStringLiteral("FULL (OverWrite)"), QStringLiteral("ON"), true);
    Child<QPushButton>(dialog, "optionButton")->click();
    qunsetenv("SDHOST_FAULT_PLAN");
    QCOMPARE(offered, QStringList({"QUICK", "FULL (OverWrite)"}));
    QCOMPARE(Text(dialog, "optionDescription"), English(237));
    QCOMPARE(desk.Device().selector.Variant(), cardwright::LibraryVariant::Primary);
  }

  void f5AndVolumeArrivalRefreshTheList() {
    CardDesk desk;
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    auto* drives = Child<QComboBox>(dialog, "driveList");
    QCOMPARE(drives->count(), 0);

    desk.AddImage("first.img", 64 * kMiB);
    QTest::keyClick(Child<QLineEdit>(dialog, "labelBox"), Qt::Key_F5);
    QCOMPARE(drives->count(), 1);
    QCOMPARE(ShownPictures(dialog), QStringList{"pictureSd"});

    // The device manager's notice of a new volume cannot be had for an image: its handler is called.
    desk.AddImage("second.img", 64 * kMiB);
    dialog.OnVolumeChange();
    QCOMPARE(drives->count(), 2);
    QCOMPARE(drives->currentText(), QStringLiteral("D:  first.img 67.1 MB"));
  }

  void pollTimerNoticesACardThatWasTakenOut() {
    CardDesk desk;
    desk.AddImage("card.img", 64 * kMiB);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    auto* drives = Child<QComboBox>(dialog, "driveList");
    QCOMPARE(drives->count(), 1);
    fs::remove(desk.Scratch().Path() / "card.img");
    QTRY_COMPARE_WITH_TIMEOUT(drives->count(), 0, 10000);
    QCOMPARE(ShownPictures(dialog), QStringList{"pictureNoDrive"});
    QVERIFY(!Child<QPushButton>(dialog, "formatButton")->isEnabled());
  }

  void failedReloadOnRefreshShowsTheMessageAndCloses() {
    cardwright::testing::ScratchDir folders;
    const fs::path libraries = cardwright::testing::LibraryFolder(
        folders, "going", {{"libvantor.so", cardwright::testing::ShippingLibrary("libvantor.so")}});
    CardDesk desk(libraries);
    QVERIFY(desk.Loaded());
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    fs::remove(libraries / "libvantor.so");
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "refreshButton")->click();
    QCOMPARE(boxes.Texts(), QStringList{English(215)});
    QCOMPARE(boxes.Seen().front().icon, QMessageBox::Critical);
    QVERIFY(!Child<QPushButton>(dialog, "refreshButton")->isEnabled());
    QTRY_VERIFY(dialog.isHidden());
  }

  void labelWithCharactersNotAllowedStopsBeforeAnyQuestion() {
    CardDesk desk;
    desk.AddImage("card.img", 64 * kMiB);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    Child<QLineEdit>(dialog, "labelBox")->setText(QStringLiteral("A+B"));
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();
    QCOMPARE(boxes.Texts(), QStringList{English(268)});
    QCOMPARE(boxes.Seen().front().icon, QMessageBox::Critical);
    const std::vector<uint8_t> sector0 =
        cardwright::testing::ReadFileBytes(desk.Scratch().Path() / "card.img", 0, 512);
    QVERIFY(std::all_of(sector0.begin(), sector0.end(), [](uint8_t byte) { return byte == 0; }));
    QVERIFY(dialog.PollTimerRunning());
    QVERIFY(Child<QPushButton>(dialog, "formatButton")->isEnabled());
  }

  // A suspend or standby while the card is written stops the run; the window says which it was.
  void powerEventDuringARunIsReported_data() {
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("message");
    QTest::newRow("suspend") << 4 << 270;
    QTest::newRow("resume from suspend") << 7 << 270;
    QTest::newRow("standby") << 5 << 271;
  }

  void powerEventDuringARunIsReported() {
    QFETCH(int, event);
    QFETCH(int, message);
    CardDesk desk;
    desk.AddImage("card.img", 64 * kMiB);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    // The login manager cannot be made to broadcast here; the window's handler is called while the
    // progress window is up, as the broadcast would reach it.
    QTimer broadcast;
    QObject::connect(&broadcast, &QTimer::timeout, [&] {
      if (!dialog.WaitDialog().isVisible()) return;
      dialog.OnPowerBroadcast(event);
      broadcast.stop();
    });
    broadcast.start(0);
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();
    // The run stopped before its end, so the message goes on with what the card holds now.
    const QStringList texts = boxes.Texts();
    QCOMPARE(texts.mid(0, 2), QStringList({English(269), English(207)}));
    QVERIFY2(texts.value(2).startsWith(English(message) + "\nThe file system was written on the Memory Card only up to sector"),
             qPrintable(texts.value(2)));
    QCOMPARE(boxes.Seen().back().icon, QMessageBox::Information);
    QVERIFY(!broadcast.isActive());
    QVERIFY(dialog.PollTimerRunning());
  }

  // A card taken out while it is being written ends the run with one message; the window then shows
  // the drive gone and takes commands again.
  void cardPulledDuringAFormatLeavesTheWindowUsable() {
    CardDesk desk;
    desk.AddImage("card.img", 64 * kMiB);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    QTimer pull;
    QObject::connect(&pull, &QTimer::timeout, [&] {
      if (!dialog.WaitDialog().isVisible()) return;
      fs::remove(desk.Scratch().Path() / "card.img");
      pull.stop();
    });
    pull.start(0);
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();
    QVERIFY(!pull.isActive());
    // The Primary library answers no presence check, so the write that finds the card gone ends the
    // run with the library's own code, which the window reports as a failed format.
    const QStringList texts = boxes.Texts();
    QCOMPARE(texts.mid(0, 2), QStringList({English(269), English(207)}));
    QVERIFY2(texts.value(2).startsWith(English(211) + "\nThe file system was written on the Memory Card only up to sector"),
             qPrintable(texts.value(2)));
    QCOMPARE(Child<QComboBox>(dialog, "driveList")->count(), 0);
    QCOMPARE(ShownPictures(dialog), QStringList{"pictureNoDrive"});
    for (const char* button : {"refreshButton", "optionButton", "exitButton"}) {
      QVERIFY2(Child<QPushButton>(dialog, button)->isEnabled(), button);
    }
    QVERIFY(dialog.PollTimerRunning());
  }

  // A card that another program holds (here its flock on the image) is not written: after both
  // answers, the one message says so, and the window takes commands again.
  void aCardAnotherProgramHoldsIsNotWritten() {
    CardDesk desk;
    QCOMPARE(desk.AddImage("card.img", 64 * kMiB), std::string("D:"));
    const fs::path image = desk.Scratch().Path() / "card.img";
    const int other = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();
    ::close(other);
    QCOMPARE(boxes.Texts(), QStringList({English(269), English(207), English(215) + "\n" + English(278)}));
    QCOMPARE(boxes.Seen().back().icon, QMessageBox::Critical);
    QCOMPARE(fs::file_size(image), 64 * kMiB);
    QCOMPARE(cardwright::testing::ReadFileBytes(image, 0, 512), std::vector<uint8_t>(512, 0));
    QVERIFY(Child<QPushButton>(dialog, "formatButton")->isEnabled());
    QVERIFY(dialog.PollTimerRunning());
  }

  // Another card put in the drive after the list was read is told as such, before any question,
  // and is not written.
  void aCardChangedSinceTheListIsToldAndNotWritten() {
    CardDesk desk;
    QCOMPARE(desk.AddImage("card.img", 64 * kMiB), std::string("D:"));
    const fs::path image = desk.Scratch().Path() / "card.img";
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    fs::rename(desk.Scratch().MakeImage("other.img", 64 * kMiB), image);
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();
    QCOMPARE(boxes.Texts(), QStringList({English(274)}));
    QCOMPARE(boxes.Seen().back().icon, QMessageBox::Critical);
    QCOMPARE(cardwright::testing::ReadFileBytes(image, 0, 512), std::vector<uint8_t>(512, 0));
    QVERIFY(Child<QPushButton>(dialog, "formatButton")->isEnabled());
  }

  // A partition that is mounted and busy stays mounted; the message names its mount point.
  void aBusyMountIsNamedAndKeptMounted() {
    if (const std::string why = cardwright::testing::LoopDevicesUnavailable(); !why.empty()) QSKIP(why.c_str());
    CardDesk desk;
    std::string why;
    const auto disk = cardwright::testing::PartitionedDisk::Create(desk.Scratch(), why);
    QVERIFY2(disk != nullptr, why.c_str());
    std::string fileSystem;
    QVERIFY(disk->FormatAndMount(fileSystem));
    QCOMPARE(desk.AddCard(disk->Loop().Path()), std::string("D:"));
    const int inside = ::open(disk->MountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(inside >= 0);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();
    const bool stillMounted = disk->Mounted();
    ::close(inside);
    const QString mountPoint = QString::fromStdString(disk->MountPoint().string());
    QCOMPARE(boxes.Texts(),
             QStringList({English(269), English(207), English(273) + QLatin1Char('\n') + mountPoint + "\n" + English(278)}));
    QVERIFY(stillMounted);
    // Both questions name the card: its entry as the list shows it, its device and where it is mounted.
    const QString card = Child<QComboBox>(dialog, "driveList")->currentText() + "\n" +
                         QString::fromStdString(disk->Loop().Path()) + "\n" + mountPoint;
    QVERIFY2(card.startsWith("D:  " + QString::fromStdString(disk->Loop().Path()).section('/', -1) + " "),
             qPrintable(card));
    QCOMPARE(boxes.Details().mid(0, 2), QStringList({card, card}));
  }

  // An idle mounted partition stays mounted when the last question is declined; after OK to both it
  // is unmounted and the card formatted.
  void anIdleMountStaysUntilTheLastAnswer() {
    if (const std::string why = cardwright::testing::LoopDevicesUnavailable(); !why.empty()) QSKIP(why.c_str());
    CardDesk desk;
    std::string why;
    const auto disk = cardwright::testing::PartitionedDisk::Create(desk.Scratch(), why);
    QVERIFY2(disk != nullptr, why.c_str());
    std::string fileSystem;
    QVERIFY(disk->FormatAndMount(fileSystem));
    QCOMPARE(desk.AddCard(disk->Loop().Path()), std::string("D:"));
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    {
      BoxAnswers boxes({QMessageBox::Ok, QMessageBox::Cancel});
      Child<QPushButton>(dialog, "formatButton")->click();
      QCOMPARE(boxes.Texts(), QStringList({English(269), English(207)}));
    }
    QVERIFY(disk->Mounted());
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();
    QCOMPARE(boxes.Seen().size(), std::size_t{3});
    QVERIFY2(boxes.Texts().at(2).startsWith(English(218)), qPrintable(boxes.Texts().at(2)));
    QVERIFY(!disk->Mounted());
  }

  // The whole format by keyboard: Alt+V to the label field and type, where Enter starts nothing; Tab to
  // Format and Enter; each question answered by Tab to OK and Enter.
  void formatsACardByKeyboard() {
    CardDesk desk;
    desk.AddImage("card.img", 64 * kMiB);
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    BoxAnswers boxes({}, BoxAnswers::By::Keyboard);
    // Alt and the label's letter take the focus to the field it names.
    auto* label = Child<QLineEdit>(dialog, "labelBox");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
    QVERIFY(label->hasFocus());
    QTest::keyClicks(label, QStringLiteral("keys"));
    QTest::keyClick(label, Qt::Key_Return);
    QVERIFY(boxes.Seen().empty());
    auto* format = Child<QPushButton>(dialog, "formatButton");
    QVERIFY(TabTo(format));
    QTest::keyClick(format, Qt::Key_Return);

    QCOMPARE(boxes.Texts().mid(0, 2), QStringList({English(269), English(207)}));
    QVERIFY2(boxes.Texts().value(2).startsWith(English(218)), qPrintable(boxes.Texts().value(2)));
    const fs::path image = desk.Scratch().Path() / "card.img";
    const std::vector<uint8_t> table = cardwright::testing::ReadFileBytes(image, kPartitionStartAt, 4);
    const uint64_t start = table[0] | table[1] << 8 | table[2] << 16 | uint32_t{table[3]} << 24;
    const std::vector<uint8_t> name = cardwright::testing::ReadFileBytes(image, start * 512 + kFat16LabelAt, 11);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(name.data()), 11), QByteArray("KEYS       "));
  }

  // The Format button over a loop device: both questions answered, the progress lines, the report,
  // the label applied through the system, and a volume that fsck accepts.
  void formatsACardFromTheButtonToTheReport() {
    if (const std::string why = cardwright::testing::LoopDevicesUnavailable(); !why.empty()) QSKIP(why.c_str());
    CardDesk desk;
    const fs::path image = desk.Scratch().MakeImage("sdhc.img", 4 * kGiB);
    const auto loop = cardwright::testing::LoopDevice::Attach(image, {.partitions = true});
    QVERIFY(loop != nullptr);
    QCOMPARE(desk.AddCard(loop->Path()), std::string("D:"));
    CCardwrightDlg dialog(desk.Parts());
    dialog.show();
    Child<QLineEdit>(dialog, "labelBox")->setText(QStringLiteral("PHOTOS"));
    BoxAnswers boxes;
    Child<QPushButton>(dialog, "formatButton")->click();

    QCOMPARE(boxes.Seen().size(), std::size_t{3});
    QCOMPARE(boxes.Texts().mid(0, 2), QStringList({English(269), English(207)}));
    const QString report = boxes.Texts().at(2);
    QVERIFY2(report.startsWith(English(218)), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral(" - File system : FAT32\n")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral(" - Cluster size = 32768 Bytes")), qPrintable(report));
    QCOMPARE(boxes.Seen().back().icon, QMessageBox::Information);

    cardwright::CWaitDialog& progress = dialog.WaitDialog();
    QVERIFY(progress.isHidden());
    QCOMPARE(progress.findChild<QLabel*>(QStringLiteral("overwriteLine"))->text(), English(243));
    QCOMPARE(progress.findChild<QLabel*>(QStringLiteral("flashLine"))->text(), English(245));
    QCOMPARE(progress.findChild<QLabel*>(QStringLiteral("formatLine"))->text(), QStringLiteral("Format 100%"));

    QCOMPARE(Child<QLineEdit>(dialog, "labelBox")->text(), QStringLiteral("PHOTOS"));
    QVERIFY(dialog.PollTimerRunning());
    // A kernel without partition-table readers still takes partitions that user space names to it.
    if (!fs::exists(loop->PartitionPath(1))) QCOMPARE(cardwright::testing::RunCommand({"partx", "--add", loop->Path()}), 0);
    std::string fsck;
    cardwright::testing::RunCommand({"fsck.fat", "-n", loop->PartitionPath(1)}, &fsck);
    const QString problems = cardwright::testing::FsckProblems(QString::fromStdString(fsck));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
  }
};

QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
