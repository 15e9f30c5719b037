// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up from the language choice to the main window and the clean-up after it, over the fake
// system roles this machine cannot play (other Windows versions, users without rights, a second
// program racing for the mutex) and the real ones where it can.
#include "cardwright/ui/cardwright_app.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>
#include <filesystem>

#include "cardwright/device/system_checks.h"
#include "cardwright/platform/fake/fake_access_service.h"
#include "cardwright/platform/fake/fake_instance_mutex.h"
#include "cardwright/platform/fake/fake_system_version.h"
#include "cardwright/platform/fake/fake_ui_language.h"
#include "cardwright/platform/fake/fake_user_rights.h"
#include "cardwright/platform/direct_device_broker.h"
#include "cardwright/platform/linux_drives.h"
#include "cardwright/platform/linux_instance_mutex.h"
#include "cardwright/platform/linux_system_version.h"
#include "cardwright/platform/linux_volume_control.h"
#include "cardwright/resources/tests/counting_loader.h"
#include "cardwright/ui/command_line.h"
#include "cardwright/ui/main_dialog.h"
#include "cardwright/ui/tests/card_desk.h"

using cardwright::CCardwrightApp;
using cardwright::CCardwrightDlg;
using cardwright::testing::BoxAnswers;
namespace platform = cardwright::platform;

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kEnglishUs = 0x0409;
constexpr uint16_t kJapanese = 0x0411;

QString English(int id) { return QString::fromStdString(cardwright::ProgramResources().LoadString(id)); }

// The system roles of one start: real drives, volumes and library loading over a drive map and a
// library folder of the test's own; the rest fakes a test may script, or real ones it swaps in.
class StartDesk {
 public:
  explicit StartDesk(const fs::path& libraryFolder = cardwright::testing::ShippingLibraryFolder())
      : loader(libraryFolder.string()) {
    rights.groups.administrators = true;
    language.user = kEnglishUs;
    language.system = kEnglishUs;
  }

  platform::Platform Roles() { return {*version, rights, service, *mutex, language, loader, drives, volumes, broker}; }
  std::string CardImage() const { return scratch.MakeImage("card.img", uint64_t{64} << 20).string(); }

  cardwright::testing::ScratchDir scratch;
  cardwright::testing::TestDriveMap mapDirectory{scratch};
  platform::DriveMap map{mapDirectory.Directory().string()};
  platform::LinuxDrives drives{map};
  cardwright::testing::CountingLoader loader;
  platform::LinuxSystemVersion linuxVersion;
  platform::SystemVersion* version = &linuxVersion;
  platform::FakeUserRights rights;
  platform::FakeAccessService service;
  platform::FakeInstanceMutex fakeMutex;
  platform::InstanceMutex* mutex = &fakeMutex;
  platform::FakeUiLanguage language;
  platform::DirectDeviceBroker direct;
  platform::HoldingBroker broker{direct};
  platform::LinuxVolumeControl volumes{broker};
};

// Closes the main window when it comes up, after `look` has seen it.
void CloseMainWindow(std::function<void(CCardwrightDlg&)> look) {
  cardwright::testing::OnNextModal<CCardwrightDlg>([look = std::move(look)](CCardwrightDlg& dialog) {
    look(dialog);
    dialog.findChild<QPushButton*>(QStringLiteral("exitButton"))->click();
  });
}

QString ButtonText(CCardwrightDlg& dialog, const char* name) {
  return dialog.findChild<QPushButton*>(QString::fromLatin1(name))->text();
}

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each refusal shows its one message with no window behind it, and what start-up took is given back.
  void refusalShowsItsMessageAndCleansUp_data() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("mutexReleases");
    QTest::newRow("another program took the mutex meanwhile") << "race" << 216 << 1;
    QTest::newRow("Windows 8") << "windows 8" << 261 << 1;
    QTest::newRow("no rights and no service") << "no rights" << 219 << 1;
    QTest::newRow("power user and no service") << "power user" << 219 << 1;
    QTest::newRow("no host library") << "no library" << 220 << 1;
  }

  void refusalShowsItsMessageAndCleansUp() {
    QFETCH(QString, refusal);
    QFETCH(int, message);
    cardwright::testing::ScratchDir empty;
    StartDesk desk(refusal == "no library" ? empty.Path() : cardwright::testing::ShippingLibraryFolder());
    desk.language.user = kJapanese;  // the messages come from the library start-up chose
    platform::FakeSystemVersion windows8(6, 2);
    if (refusal == "race") desk.fakeMutex.answer = platform::MutexResult::AlreadyExists;
    if (refusal == "windows 8") desk.version = &windows8;
    if (refusal == "no rights" || refusal == "power user") {
      desk.rights.groups.administrators = false;
      desk.rights.groups.powerUsers = refusal == "power user";
      desk.service.pipeAnswers = false;
    }
    platform::Platform roles = desk.Roles();
    CCardwrightApp app(roles, desk.map, {});
    BoxAnswers boxes;
    QCOMPARE(app.Run(), 0);

    cardwright::ProgramResources japanese;
    japanese.Use(cardwright::LanguageLibrary::Load(desk.loader, "JPN"));
    const QString expected = QString::fromStdString(
        refusal == "no library" ? cardwright::ProgramResources().LoadString(message) : japanese.LoadString(message));
    QCOMPARE(boxes.Texts(), QStringList{expected});
    QCOMPARE(boxes.Seen().front().icon, QMessageBox::Critical);
    QCOMPARE(desk.fakeMutex.created, std::vector<std::string>{"TUNECHEST"});
    QTEST(desk.fakeMutex.releases, "mutexReleases");
    QVERIFY(!app.HoldsInstanceMutex());
    QCOMPARE(app.Resources().LanguageCode(), std::string());
    QCOMPARE(app.HostLibrary(), cardwright::LibraryVariant::None);
    japanese.FreeLanguage();
    QCOMPARE(desk.loader.openModules, 0);
    if (refusal == "no rights") QCOMPARE(desk.service.started, std::vector<std::string>{cardwright::kAccessServiceName});
  }

  void secondCopyIsRefusedWhileTheFirstHoldsTheMutex() {
    // The desk sets up the user's private folder, where the name is held.
    StartDesk desk;
    platform::LinuxInstanceMutex first;
    if (first.Create(cardwright::kInstanceMutexName) != platform::MutexResult::Created) {
      QSKIP("another card program holds the instance mutex on this machine");
    }
    platform::LinuxInstanceMutex second;
    desk.mutex = &second;
    platform::Platform roles = desk.Roles();
    CCardwrightApp app(roles, desk.map, {});
    BoxAnswers boxes;
    app.Run();
    QCOMPARE(boxes.Texts(), QStringList{English(215)});
    QCOMPARE(app.HostLibrary(), cardwright::LibraryVariant::None);
    platform::LinuxInstanceMutex third;
    QCOMPARE(third.Create(cardwright::kInstanceMutexName), platform::MutexResult::Held);
    first.Release();
  }

  // A Japanese user interface, both switches and a card: the main window comes up in Japanese with
  // the retry title; after it closes the mutex, the host library and the language library are free.
  void reachesTheMainWindowAndGivesEverythingBack() {
    StartDesk desk;
    platform::LinuxInstanceMutex mutex;
    desk.mutex = &mutex;
    desk.language.user = kJapanese;
    platform::Platform roles = desk.Roles();
    CCardwrightApp app(roles, desk.map, {"/retry", "--card", desk.CardImage(), "/CheckApi"});
    bool seen = false;
    CloseMainWindow([&](CCardwrightDlg& dialog) {
      seen = true;
      QCOMPARE(dialog.windowTitle(), QStringLiteral("Cardwright V3.1 [RETRY MODE]"));
      // Japanese texts take their mnemonic letters in brackets.
      QCOMPARE(ButtonText(dialog, "formatButton"), QStringLiteral("フォーマット(&C)"));
      QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("driveList"))->currentData().toString(),
               QStringLiteral("D:"));
      QCOMPARE(app.Resources().LanguageCode(), std::string("JPN"));
      QCOMPARE(app.HostLibrary(), cardwright::LibraryVariant::Primary);
      QVERIFY(app.HoldsInstanceMutex());
      platform::LinuxInstanceMutex other;
      QCOMPARE(other.Create(cardwright::kInstanceMutexName), platform::MutexResult::Held);
    });
    QCOMPARE(app.Run(), 0);
    QVERIFY(seen);
    QVERIFY(app.Switches().retryMode);
    QVERIFY(app.Switches().checkApiMode);
    QCOMPARE(app.HostLibrary(), cardwright::LibraryVariant::None);
    QCOMPARE(app.Resources().LanguageCode(), std::string());
    QCOMPARE(desk.loader.openModules, 0);
    platform::LinuxInstanceMutex next;
    QCOMPARE(next.Create(cardwright::kInstanceMutexName), platform::MutexResult::Created);
  }

  // A language library that lacks a text shows it empty, not in English.
  void missingTextInTheLanguageLibraryIsEmpty() {
    cardwright::testing::ScratchDir folders;
    const fs::path libraries = cardwright::testing::LibraryFolder(
        folders, "one-text",
        {{"libvantor.so", cardwright::testing::ShippingLibrary("libvantor.so")},
         {"libCardwrightJPN.so", fs::path(TEST_LANGUAGE_DIR) / "libCardwrightONE.so"}});
    StartDesk desk(libraries);
    desk.language.user = kJapanese;
    platform::Platform roles = desk.Roles();
    CCardwrightApp app(roles, desk.map, {});
    CloseMainWindow([](CCardwrightDlg& dialog) {
      QCOMPARE(ButtonText(dialog, "formatButton"), QStringLiteral("&Formatieren"));
      QCOMPARE(ButtonText(dialog, "exitButton"), QString());
      QCOMPARE(ButtonText(dialog, "refreshButton"), QString());
    });
    app.Run();
    QCOMPARE(desk.loader.openModules, 0);
  }

  void cardThatCannotBeMappedIsToldAndStops() {
    StartDesk desk;
    platform::Platform roles = desk.Roles();
    CCardwrightApp app(roles, desk.map, {"--card", "/nonexistent/card.img"});
    BoxAnswers boxes;
    app.Run();
    QCOMPARE(boxes.Seen().size(), std::size_t{1});
    QVERIFY2(boxes.Texts().front().startsWith(QStringLiteral("--card /nonexistent/card.img: ")),
             qPrintable(boxes.Texts().front()));
    QCOMPARE(app.HostLibrary(), cardwright::LibraryVariant::None);
    QCOMPARE(desk.fakeMutex.releases, 1);
  }

  void commandLineSwitchesAndCards() {
    struct Case {
      std::vector<std::string> arguments;
      bool ok;
      bool retry;
      bool checkApi;
      std::vector<std::string> cards;
    };
    const Case cases[] = {
        {{"/retry"}, true, true, false, {}},
        {{"/CHECKAPI", "/Retry", "/retry"}, true, true, true, {}},
        {{"-RETRY", "/RETRYX", "RETRY", " /CHECKAPI", "/CHECK"}, true, false, false, {}},
        {{"--card", "a.img", "--card=b.img", "/checkapi"}, true, false, true, {"a.img", "b.img"}},
        // The Linux spellings, in small letters only.
        {{"--retry", "--check-api"}, true, true, true, {}},
        {{"--RETRY", "--Check-Api", "-retry", "--checkapi"}, true, false, false, {}},
        {{"/RETRY", "--card"}, false, true, false, {}},
        {{"--card="}, false, false, false, {}},
    };
    for (const Case& c : cases) {
      cardwright::ProgramSwitches switches;
      std::string error;
      QCOMPARE(cardwright::ReadCommandLine(c.arguments, switches, error), c.ok);
      QCOMPARE(switches.retryMode, c.retry);
      QCOMPARE(switches.checkApiMode, c.checkApi);
      QCOMPARE(switches.cards, c.cards);
      QCOMPARE(error.empty(), c.ok);
    }
  }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
