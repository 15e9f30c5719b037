// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/mnemonics.h"

#include <QtTest>

class MnemonicsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachTextGetsALetterOfItsOwn_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("initials") << QStringList{"Drive : ", "Refresh", "Format", "Exit"}
                              << QStringList{"&Drive : ", "&Refresh", "&Format", "&Exit"};
    QTest::newRow("a later word's initial, then any letter")
        << QStringList{"FORMAT TYPE", "FORMAT SIZE ADJUSTMENT", "Fs"} << QStringList{"&FORMAT TYPE", "FORMAT &SIZE ADJUSTMENT", "Fs(&A)"};
    QTest::newRow("case does not make another letter") << QStringList{"Option", "other"} << QStringList{"&Option", "o&ther"};
    QTest::newRow("no Latin letter") << QStringList{"フォーマット", "終了"} << QStringList{"フォーマット(&A)", "終了(&B)"};
    QTest::newRow("an ampersand stays text") << QStringList{"A&B"} << QStringList{"&A&&B"};
    QTest::newRow("an empty text takes no letter") << QStringList{"", "終了"} << QStringList{"", "終了(&A)"};
  }

  void eachTextGetsALetterOfItsOwn() {
    QFETCH(QStringList, texts);
    QFETCH(QStringList, marked);
    QCOMPARE(cardwright::WithMnemonics(texts), marked);
  }
};

QTEST_MAIN(MnemonicsTest)
#include "mnemonics_test.moc"
