// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/new_setting.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "cardwright/platform/linux_library_loader.h"
#include "cardwright/resources/program_resources.h"

using cardwright::FormatOptions;
using cardwright::FormatType;
using cardwright::NewSetting;

namespace {

QStringList Items(const QComboBox& list) {
  QStringList items;
  for (int i = 0; i < list.count(); ++i) items << list.itemText(i);
  return items;
}

FormatOptions Options(FormatType type, int sizeAdjustment, int sizeAdjustAvailable = 1) {
  FormatOptions options;
  options.formatType = type;
  options.sizeAdjustment = sizeAdjustment;
  options.sizeAdjustAvailable = sizeAdjustAvailable;
  return options;
}

QComboBox* TypeList(NewSetting& dialog) { return dialog.findChild<QComboBox*>("formatTypeList"); }
QComboBox* SizeList(NewSetting& dialog) { return dialog.findChild<QComboBox*>("sizeAdjustmentList"); }

}  // namespace

Q_DECLARE_METATYPE(FormatType)

class NewSettingTest : public QObject {
  Q_OBJECT

 private slots:
  void showsItsTexts() {
    cardwright::ProgramResources texts;
    NewSetting dialog(texts, FormatOptions{}, 1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Option Setting"));
    QCOMPARE(dialog.findChild<QLabel*>("formatTypeLabel")->text(), QStringLiteral("&FORMAT TYPE"));
    QCOMPARE(dialog.findChild<QLabel*>("sizeAdjustmentLabel")->text(), QStringLiteral("FORMAT &SIZE ADJUSTMENT"));
    QCOMPARE(dialog.findChild<QPushButton*>("okButton")->text(), QStringLiteral("&OK"));
    QVERIFY(dialog.findChild<QPushButton*>("okButton")->isDefault());
    QCOMPARE(dialog.findChild<QPushButton*>("cancelButton")->text(), QStringLiteral("&Cancel"));
  }

  // What the lists offer and select for the values the dialog is opened with. Without a confirmed
  // flash erase (eraseAvailable 0) the erase type is left out; a type the list lacks selects nothing.
  void listsFollowTheValuesGiven_data() {
    QTest::addColumn<FormatType>("type");
    QTest::addColumn<int>("sizeAdjustment");
    QTest::addColumn<int>("sizeAdjustAvailable");
    QTest::addColumn<int>("eraseAvailable");
    QTest::addColumn<QStringList>("types");
    QTest::addColumn<QString>("selectedType");
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<int>("selectedSize");
    QTest::addColumn<bool>("sizeListEnabled");

    const QStringList all = {"QUICK", "FULL (Erase)", "FULL (OverWrite)"};
    const QStringList noErase = {"QUICK", "FULL (OverWrite)"};
    const QStringList offOn = {"OFF", "ON"};
    QTest::newRow("quick, off") << FormatType::Quick << 0 << 1 << 1 << all << "QUICK" << offOn << 0 << true;
    QTest::newRow("erase, on") << FormatType::FullErase << 1 << 1 << 1 << all << "FULL (Erase)" << offOn << 1 << true;
    QTest::newRow("overwrite") << FormatType::FullOverwrite << 0 << 1 << 1 << all << "FULL (OverWrite)" << offOn << 0
                               << true;
    QTest::newRow("overwrite and erase shows as overwrite")
        << FormatType::FullOverwriteErase << 1 << 1 << 1 << all << "FULL (OverWrite)" << offOn << 1 << true;
    QTest::newRow("no erase offered") << FormatType::FullOverwrite << 0 << 1 << 0 << noErase << "FULL (OverWrite)"
                                      << offOn << 0 << true;
    QTest::newRow("erase not offered selects nothing")
        << FormatType::FullErase << 0 << 1 << 0 << noErase << "" << offOn << 0 << true;
    QTest::newRow("size not adjustable") << FormatType::Quick << 1 << 0 << 1 << all << "QUICK" << QStringList{"OFF"}
                                         << 0 << false;
  }

  void listsFollowTheValuesGiven() {
    QFETCH(FormatType, type);
    QFETCH(int, sizeAdjustment);
    QFETCH(int, sizeAdjustAvailable);
    QFETCH(int, eraseAvailable);
    cardwright::ProgramResources texts;
    NewSetting dialog(texts, Options(type, sizeAdjustment, sizeAdjustAvailable), eraseAvailable);
    QTEST(Items(*TypeList(dialog)), "types");
    QTEST(TypeList(dialog)->currentText(), "selectedType");
    QTEST(Items(*SizeList(dialog)), "sizes");
    QTEST(SizeList(dialog)->currentIndex(), "selectedSize");
    QTEST(SizeList(dialog)->isEnabled(), "sizeListEnabled");
    QVERIFY(TypeList(dialog)->isEnabled());
  }

  // In the check mode a card that does not confirm a flash erase loses the types that need one before
  // the dialog opens, and the dialog then offers none.
  void cardWithoutFlashEraseShowsTheFallbackType_data() {
    QTest::addColumn<FormatType>("type");
    QTest::addColumn<FormatType>("fallback");
    QTest::addColumn<QString>("selectedType");
    QTest::newRow("erase") << FormatType::FullErase << FormatType::Quick << "QUICK";
    QTest::newRow("overwrite and erase") << FormatType::FullOverwriteErase << FormatType::FullOverwrite
                                         << "FULL (OverWrite)";
    QTest::newRow("quick") << FormatType::Quick << FormatType::Quick << "QUICK";
    QTest::newRow("overwrite") << FormatType::FullOverwrite << FormatType::FullOverwrite << "FULL (OverWrite)";
  }

  void cardWithoutFlashEraseShowsTheFallbackType() {
    QFETCH(FormatType, type);
    FormatOptions options = Options(type, 1);
    cardwright::DropFlashErase(options);
    QTEST(options.formatType, "fallback");
    QCOMPARE(options.sizeAdjustment, 1);
    cardwright::ProgramResources texts;
    NewSetting dialog(texts, options, 0);
    QCOMPARE(Items(*TypeList(dialog)), (QStringList{"QUICK", "FULL (OverWrite)"}));
    QTEST(TypeList(dialog)->currentText(), "selectedType");
  }

  void okWritesTheChoiceBack() {
    cardwright::ProgramResources texts;
    NewSetting dialog(texts, Options(FormatType::Quick, 0), 1);
    dialog.show();
    TypeList(dialog)->setCurrentIndex(TypeList(dialog)->findText("FULL (Erase)"));
    SizeList(dialog)->setCurrentIndex(1);
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Options().formatType, FormatType::FullErase);
    QCOMPARE(dialog.Options().sizeAdjustment, 1);

    NewSetting back(texts, dialog.Options(), 1);
    back.show();
    TypeList(back)->setCurrentIndex(0);
    SizeList(back)->setCurrentIndex(0);
    QTest::keyClick(&back, Qt::Key_Return);  // OK is the default button
    QCOMPARE(back.Options().formatType, FormatType::Quick);
    QCOMPARE(back.Options().sizeAdjustment, 0);
  }

  void okLeavesATypeTheListLacksAlone() {
    cardwright::ProgramResources texts;
    NewSetting dialog(texts, Options(FormatType::FullErase, 0), 0);
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    QCOMPARE(dialog.Options().formatType, FormatType::FullErase);
  }

  void cancelKeepsTheValues() {
    cardwright::ProgramResources texts;
    NewSetting dialog(texts, Options(FormatType::FullOverwrite, 1), 1);
    dialog.show();
    TypeList(dialog)->setCurrentIndex(0);
    SizeList(dialog)->setCurrentIndex(0);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.Options().formatType, FormatType::FullOverwrite);
    QCOMPARE(dialog.Options().sizeAdjustment, 1);
  }

  // The chosen item is matched against the texts of the language in use.
  void japaneseTypesMapBack() {
    cardwright::platform::LinuxLibraryLoader loader(CARDWRIGHT_LIBRARY_DIR);
    cardwright::ProgramResources texts;
    texts.Use(cardwright::LanguageLibrary::Load(loader, "JPN"));
    NewSetting dialog(texts, Options(FormatType::FullOverwrite, 0), 1);
    QCOMPARE(Items(*TypeList(dialog)), (QStringList{"クイック", "フル (消去)", "フル (上書き)"}));
    QCOMPARE(TypeList(dialog)->currentText(), QStringLiteral("フル (上書き)"));
    dialog.show();
    TypeList(dialog)->setCurrentIndex(1);
    QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
    QCOMPARE(dialog.Options().formatType, FormatType::FullErase);
  }
};

QTEST_MAIN(NewSettingTest)
#include "new_setting_test.moc"
