// SPDX-License-Identifier: GPL-3.0-or-later
// A user who is neither root nor in group disk formats a loop-device card from the window, through
// udisks2. udisks2 itself sees no devices where no udev runs (as here), so its stand-in (the project's
// python3-dbusmock template) serves the real loop device on a private system bus. The test runs as
// root, sets up card and bus, and plays the user as uid 65534 in a child process: the same program
// binary, started again through setpriv.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "cardwright/platform/tests/support/command.h"
#include "cardwright/platform/tests/support/loop_device.h"
#include "cardwright/platform/tests/support/partitioned_disk.h"
#include "cardwright/platform/tests/support/private_bus.h"
#include "cardwright/platform/tests/support/scratch.h"
#include "cardwright/platform/unique_fd.h"
#include "cardwright/ui/cardwright_app.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/program.h"
#include "cardwright/ui/tests/card_desk.h"
#include "cardwright/ui/wait_dialog.h"

namespace {

namespace fs = std::filesystem;
using cardwright::testing::PrivateSystemBus;
namespace platform = cardwright::platform;

constexpr uid_t kNobody = 65534;
// The part of a card a format writes first: the partition table and the start of the volume.
constexpr std::size_t kCompared = 4 << 20;
constexpr const char* kUserSwitch = "--as-user";

QString English(int id) { return QString::fromStdString(cardwright::ProgramResources().LoadString(id)); }

// The stand-in's own controls, on the bus a test runs now (each test has a bus of its own).
QDBusMessage MockCall(const QString& method, const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.UDisks2"), QStringLiteral("/org/freedesktop/UDisks2/Manager"),
      QStringLiteral("org.freedesktop.UDisks2.Mock"), method);
  call.setArguments(arguments);
  const QString address = QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"));
  return QDBusConnection::connectToBus(address, address).call(call);
}

// ---- The user's side, in the child process ----

// What the user does in the window once it is up, before pressing Format.
void PrepareInWindow(const QString& scenario, const QString& disk) {
  for (const QString& answer : {QStringLiteral("dismiss"), QStringLiteral("refuse"), QStringLiteral("no agent")}) {
    if (scenario == answer) MockCall(QStringLiteral("SetAuthorization"), {answer});
  }
  if (scenario == QStringLiteral("gone")) MockCall(QStringLiteral("Vanish"), {});
  if (scenario == QStringLiteral("system")) {
    MockCall(QStringLiteral("SetHints"), {disk, QVariantMap{{QStringLiteral("HintSystem"), true}}});
  }
  if (scenario == QStringLiteral("renumber")) {
    MockCall(QStringLiteral("SetDeviceNumber"), {disk, QVariant::fromValue(qulonglong{0x7FFF})});
  }
}

// Stops the whole program when the progress window first shows, which is once the run holds the
// card: whoever plays the system (the kernel tests, as root) acts on it then and lets the run go on.
class StopWhenHeld final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && !stopped_) {
      stopped_ = true;
      ::raise(SIGSTOP);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool stopped_ = false;
};

// Starts the program as the user would, with the card named on the command line; presses Format
// (answering every question with OK) unless the user only looks, and closes the window. "format-full"
// formats with FULL (OverWrite); so does "stop-when-held", where the program stops itself once the
// run holds the card. Every message the program
// showed goes to standard output, one line each.
int PlayUser(const QString& scenario, const QString& card) {
  cardwright::ProgramPlatform platform;
  cardwright::CCardwrightApp app(platform.Roles(), platform.Map(), {"--card", card.toStdString()});
  cardwright::testing::BoxAnswers boxes;
  StopWhenHeld stopper;
  cardwright::testing::OnNextModal<cardwright::CCardwrightDlg>([&](cardwright::CCardwrightDlg& dialog) {
    std::printf("drives: %d\n", dialog.findChild<QComboBox*>(QStringLiteral("driveList"))->count());
    std::printf("format button: %s\n",
                dialog.findChild<QPushButton*>(QStringLiteral("formatButton"))->isEnabled() ? "on" : "off");
    PrepareInWindow(scenario, QString::fromStdString(fs::path(card.toStdString()).filename().string()));
    if (scenario == QStringLiteral("stop-when-held")) dialog.WaitDialog().installEventFilter(&stopper);
    if (scenario == QStringLiteral("format-full") || scenario == QStringLiteral("stop-when-held")) {
      QStringList offered;
      cardwright::testing::ChooseOptions(offered, QStringLiteral("FULL (OverWrite)"), QString(), true);
      dialog.findChild<QPushButton*>(QStringLiteral("optionButton"))->click();
    }
    dialog.findChild<QLineEdit*>(QStringLiteral("labelBox"))->setText(QStringLiteral("PHOTOS"));
    if (scenario != QStringLiteral("look")) dialog.findChild<QPushButton*>(QStringLiteral("formatButton"))->click();
    dialog.findChild<QPushButton*>(QStringLiteral("exitButton"))->click();
  });
  app.Run();
  for (const QString& text : boxes.Texts()) std::printf("message: %s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char('|'))));
  return 0;
}

// ---- The test's side, as root ----

struct UserRun {
  int drives = -1;
  bool formatEnabled = false;  // as the window first showed it
  QStringList messages;
  QString errors;  // what the program wrote to standard error
};

std::string Journal() {
  const QDBusMessage reply = MockCall(QStringLiteral("Journal"), {});
  return reply.arguments().value(0).toStringList().join(QLatin1Char('\n')).toStdString();
}

// The calls of the journal for which polkit asked the user (as against refused to ask).
int Questions(const std::string& journal) {
  int questions = 0;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(" asked") && !line.ends_with(" not asked")) ++questions;
  }
  return questions;
}

class UdisksUserTest : public QObject {
  Q_OBJECT

 private:
  // A runtime folder of the user's own, where the program keeps its drive map.
  void MakeRuntimeFolder() {
    runtime_ = scratch_->Path().string() + "-runtime";
    fs::create_directory(runtime_);
    QVERIFY(::chown(runtime_.c_str(), kNobody, kNobody) == 0 && ::chmod(runtime_.c_str(), 0700) == 0);
  }

  // The program run as uid 65534 without supplementary groups, in a network namespace of its own so
  // its instance mutex meets no other test's.
  UserRun RunAsUser(const QString& scenario, const std::string& card) {
    QProcess user;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(runtime_));
    environment.remove(QStringLiteral("CARDWRIGHT_DOSDEVICES"));
    user.setProcessEnvironment(environment);
    user.start(QStringLiteral("unshare"),
               {QStringLiteral("--net"), QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                QString::fromLatin1(kUserSwitch), scenario, QString::fromStdString(card)});
    user.waitForFinished(300000);
    UserRun run;
    run.errors = QString::fromLocal8Bit(user.readAllStandardError());
    const QString output = QString::fromLocal8Bit(user.readAllStandardOutput());
    for (const QString& line : output.split(QLatin1Char('\n'))) {
      if (line.startsWith(QStringLiteral("drives: "))) run.drives = line.mid(8).toInt();
      if (line == QStringLiteral("format button: on")) run.formatEnabled = true;
      if (line.startsWith(QStringLiteral("message: "))) run.messages << line.mid(9).replace(QLatin1Char('|'), QLatin1Char('\n'));
    }
    if (user.exitStatus() != QProcess::NormalExit || user.exitCode() != 0) {
      qWarning("the user's run ended with %d: %s%s", user.exitCode(), qPrintable(output), qPrintable(run.errors));
    }
    return run;
  }

  bool Ready() {
    if (const std::string why = cardwright::testing::LoopDevicesUnavailable(); !why.empty()) {
      skipped_ = why;
      return false;
    }
    if (const std::string why = cardwright::testing::UdisksStandInUnavailable(); !why.empty()) {
      skipped_ = why;
      return false;
    }
    return true;
  }

  std::unique_ptr<cardwright::testing::ScratchDir> scratch_;
  std::string runtime_;
  std::string skipped_;

 private Q_SLOTS:
  void init() {
    scratch_ = std::make_unique<cardwright::testing::ScratchDir>();
    // The user sees that a card's loop device reads an image file (and reads nothing of it).
    fs::permissions(scratch_->Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    MakeRuntimeFolder();
  }
  void cleanup() {
    fs::remove_all(runtime_);
    scratch_.reset();
  }

  // The card's file system is mounted when the user presses Format: udisks2 unmounts it after the
  // answers, the card is opened exclusively and formatted, and re-read once the program let it go.
  void formatsAMountedCardThroughUdisks() {
    if (!Ready()) QSKIP(skipped_.c_str());
    std::string why;
    const auto disk = cardwright::testing::PartitionedDisk::Create(*scratch_, why);
    QVERIFY2(disk != nullptr, why.c_str());
    std::string fileSystem;
    QVERIFY(disk->FormatAndMount(fileSystem));
    // Started through the bus, as the program's start-up asks for it.
    const auto bus = PrivateSystemBus::Start(PrivateSystemBus::Udisks::Running, why);
    QVERIFY2(bus != nullptr, why.c_str());
    const std::string loop = disk->Loop().Path();
    QVERIFY(MockCall(QStringLiteral("AddDisk"), {QString::fromStdString(loop), QVariantMap()}).type() ==
            QDBusMessage::ReplyMessage);

    const UserRun run = RunAsUser(QStringLiteral("format"), loop);
    QCOMPARE(run.drives, 1);
    QCOMPARE(run.messages.size(), 3);
    QCOMPARE(run.messages.mid(0, 2), QStringList({English(269), English(207)}));
    QVERIFY2(run.messages.at(2).startsWith(English(218)), qPrintable(run.messages.join('\n')));

    QVERIFY(!disk->Mounted());
    const std::string journal = Journal();
    const std::string name = fs::path(loop).filename().string();
    // The mounted file system is taken off first; then the run opens the card once, exclusively, and
    // every step up to the label writes through that descriptor; the re-read comes when it is let go.
    const auto unmount = journal.find("Unmount " + name + "p1");
    const std::string held = "OpenDevice " + name + " rw O_EXCL\n";
    const auto exclusive = journal.find(held, unmount);
    const auto reread = journal.rfind("Rescan " + name + " ");
    QVERIFY2(unmount != std::string::npos && exclusive != std::string::npos && reread > exclusive, journal.c_str());
    QVERIFY2(journal.find(held, exclusive + 1) == std::string::npos, journal.c_str());
    QVERIFY2(journal.substr(reread).starts_with("Rescan " + name + " free"), journal.c_str());

    if (!fs::exists(disk->Partition())) QCOMPARE(cardwright::testing::RunCommand({"partx", "--add", loop}), 0);
    std::string fsck;
    cardwright::testing::RunCommand({"fsck.fat", "-n", disk->Partition()}, &fsck);
    const QString problems = cardwright::testing::FsckProblems(QString::fromStdString(fsck));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    std::string label;
    cardwright::testing::RunCommand({"blkid", "-p", "-o", "value", "-s", "LABEL", disk->Partition()}, &label);
    QCOMPARE(label, std::string("PHOTOS\n"));
  }

  // Where polkit wants the user's password for opening the card (its default for a removable disk),
  // listing the card asks for nothing: the window shows the card from what the system tells of it,
  // ready to format. Format asks once, after the confirmations, and nothing more up to the re-read.
  void listingAsksNothingAndARunAsksOnce() {
    if (!Ready()) QSKIP(skipped_.c_str());
    std::string why;
    const auto disk = cardwright::testing::PartitionedDisk::Create(*scratch_, why);
    QVERIFY2(disk != nullptr, why.c_str());
    const auto bus = PrivateSystemBus::Start(PrivateSystemBus::Udisks::Running, why);
    QVERIFY2(bus != nullptr, why.c_str());
    const std::string loop = disk->Loop().Path();
    MockCall(QStringLiteral("AddDisk"), {QString::fromStdString(loop), QVariantMap()});
    MockCall(QStringLiteral("SetAuthorization"), {QStringLiteral("ask")});

    const UserRun look = RunAsUser(QStringLiteral("look"), loop);
    QCOMPARE(look.drives, 1);
    QVERIFY(look.formatEnabled);
    QCOMPARE(look.messages, QStringList());
    QVERIFY2(Questions(Journal()) == 0, Journal().c_str());

    // A FULL format, the longest a user starts: its one question is the format's own.
    const UserRun run = RunAsUser(QStringLiteral("format-full"), loop);
    QVERIFY(run.formatEnabled);
    QCOMPARE(run.messages.mid(0, 1), QStringList({English(207)}));
    QVERIFY2(run.messages.value(1).startsWith(English(218)), qPrintable(run.messages.join('\n')));
    // One question; and from the run's hold to its re-read nothing asks udisks2 to open or unmount
    // anything, so a run that outlasts polkit's memory of the answer asks nothing again (the window's
    // listing afterwards asks for nothing either way).
    const std::string journal = Journal() + "\n";
    QVERIFY2(Questions(journal) == 1, journal.c_str());
    const std::string name = fs::path(loop).filename().string();
    // The question is the run's exclusive open, after the user's last answer: the check before the
    // confirmations asked nothing, so a user who reads them slowly is not asked twice.
    QVERIFY2(journal.find("OpenDevice " + name + " rw O_EXCL asked\n") != std::string::npos, journal.c_str());
    const auto held = journal.find("OpenDevice " + name + " rw O_EXCL\n");
    QVERIFY2(held != std::string::npos, journal.c_str());
    const auto reread = journal.find("Rescan " + name, held);
    QVERIFY2(reread != std::string::npos, journal.c_str());
    const std::string whileHeld = journal.substr(held + 1, reread - held - 1);
    QVERIFY2(whileHeld.find("OpenDevice") == std::string::npos && whileHeld.find("Unmount") == std::string::npos,
             journal.c_str());
  }

  // A user below administrator level gets the window when the bus starts udisks2, and message 219
  // when the bus knows no udisks2.
  void startsForAUserOnlyWithUdisks() {
    if (!Ready()) QSKIP(skipped_.c_str());
    std::string why;
    const auto disk = cardwright::testing::PartitionedDisk::Create(*scratch_, why);
    QVERIFY2(disk != nullptr, why.c_str());
    for (const auto udisks : {PrivateSystemBus::Udisks::None, PrivateSystemBus::Udisks::OnRequest}) {
      const auto bus = PrivateSystemBus::Start(udisks, why);
      QVERIFY2(bus != nullptr, why.c_str());
      const UserRun run = RunAsUser(QStringLiteral("look"), disk->Loop().Path());
      if (udisks == PrivateSystemBus::Udisks::None) {
        QCOMPARE(run.drives, -1);
        QCOMPARE(run.messages, QStringList{English(219)});
      } else {
        QVERIFY(run.drives >= 0);
        QCOMPARE(run.messages, QStringList());
      }
    }
  }

  // A disk udisks2 counts as the system's own is never a drive, even when the user names it.
  void aDiskOfTheSystemIsNoDrive() {
    if (!Ready()) QSKIP(skipped_.c_str());
    std::string why;
    const auto disk = cardwright::testing::PartitionedDisk::Create(*scratch_, why);
    QVERIFY2(disk != nullptr, why.c_str());
    const auto bus = PrivateSystemBus::Start(PrivateSystemBus::Udisks::Running, why);
    QVERIFY2(bus != nullptr, why.c_str());
    MockCall(QStringLiteral("AddDisk"),
             {QString::fromStdString(disk->Loop().Path()), QVariantMap{{QStringLiteral("HintSystem"), true}}});
    const UserRun run = RunAsUser(QStringLiteral("look"), disk->Loop().Path());
    QCOMPARE(run.drives, 0);
    QCOMPARE(run.messages, QStringList());
  }

  void stepsTheUserMayNotTakeWriteNothing_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("message");  // empty: any message but the report
    QTest::addColumn<QString>("told");     // what standard error names, if anything
    // The user dismisses polkit's question.
    QTest::newRow("authorization dismissed")
        << QStringLiteral("dismiss") << English(288)
        << QStringLiteral("udisks2: OpenDevice: org.freedesktop.UDisks2.Error.NotAuthorizedDismissed: ");
    // polkit's rules do not let the user open the disk at all.
    QTest::newRow("authorization refused")
        << QStringLiteral("refuse") << English(289)
        << QStringLiteral("udisks2: OpenDevice: org.freedesktop.UDisks2.Error.NotAuthorized: ");
    // polkit would ask, but the session has no agent to ask through.
    QTest::newRow("no agent to ask")
        << QStringLiteral("no agent") << English(289)
        << QStringLiteral("udisks2: OpenDevice: org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain: ");
    // Between the listing and the open, the device under the card's name has become another one.
    QTest::newRow("device number changed") << QStringLiteral("renumber") << QString() << QString();
    // Between the listing and Format, udisks2 comes to count the disk as one of the system's own.
    QTest::newRow("now a disk of the system") << QStringLiteral("system") << QString() << QString();
    // udisks2 ends between the listing and Format, and the bus does not start it again: not a card
    // that was taken out.
    QTest::newRow("udisks2 gone") << QStringLiteral("gone") << English(290)
                                  << QStringLiteral(": org.freedesktop.DBus.Error.ServiceUnknown: ");
    // Another program holds the disk exclusively (the test, as root): the card is in use.
    QTest::newRow("held by another program") << QStringLiteral("held") << English(215) << QString();
  }

  void stepsTheUserMayNotTakeWriteNothing() {
    QFETCH(QString, scenario);
    QFETCH(QString, message);
    QFETCH(QString, told);
    if (!Ready()) QSKIP(skipped_.c_str());
    std::string why;
    const auto disk = cardwright::testing::PartitionedDisk::Create(*scratch_, why);
    QVERIFY2(disk != nullptr, why.c_str());
    const auto bus = PrivateSystemBus::Start(PrivateSystemBus::Udisks::Running, why);
    QVERIFY2(bus != nullptr, why.c_str());
    const std::string loop = disk->Loop().Path();
    MockCall(QStringLiteral("AddDisk"), {QString::fromStdString(loop), QVariantMap()});
    const std::vector<uint8_t> before = cardwright::testing::ReadFileBytes(disk->Image(), 0, kCompared);
    platform::UniqueFd holder;
    if (scenario == QStringLiteral("held")) holder = platform::UniqueFd(::open(loop.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC));
    if (scenario == QStringLiteral("gone")) bus->ForgetUdisks();

    const UserRun run = RunAsUser(scenario, loop);
    QCOMPARE(run.drives, 1);
    // The questions may come first; the run ends with one message, and it is not the report.
    QVERIFY(!run.messages.isEmpty());
    QVERIFY2(!run.messages.back().startsWith(English(218)), qPrintable(run.messages.back()));
    // The message says why, and that nothing was written.
    const QString& last = run.messages.back();
    if (!message.isEmpty()) {
      QVERIFY2(last == message || (last.startsWith(message + "\n") && last.endsWith("\n" + English(278))),
               qPrintable(last));
    }
    QVERIFY2(run.errors.contains(told), qPrintable(run.errors));
    QVERIFY(cardwright::testing::ReadFileBytes(disk->Image(), 0, kCompared) == before);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc == 4 && std::string(argv[1]) == kUserSwitch) {
    return PlayUser(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  UdisksUserTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "udisks_user_test.moc"
