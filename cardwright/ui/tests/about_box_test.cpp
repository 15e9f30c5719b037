// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/about_box.h"

#include <QLabel>
#include <QtTest>

class AboutBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void versionTextCarriesTheLanguageInUse_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("version");
    QTest::newRow("English") << ""
                             << "Cardwright Version 3.1 [3, 1, 0, 0]";
    QTest::newRow("Japanese") << "JPN"
                              << "Cardwright Version 3.1 [3, 1, 0, 0] <JPN>";
    QTest::newRow("Traditional Chinese") << "CHT"
                                         << "Cardwright Version 3.1 [3, 1, 0, 0] <CHT>";
  }

  void versionTextCarriesTheLanguageInUse() {
    QFETCH(QString, language);
    cardwright::CAboutBox box(language.toStdString());
    box.show();
    QTEST(box.findChild<QLabel*>("versionText")->text(), "version");
    QCOMPARE(box.windowTitle(), QStringLiteral("About Cardwright"));
    QVERIFY(!box.findChild<QLabel*>("copyrightText")->text().isEmpty());
    QVERIFY(!box.findChild<QLabel*>("icon")->pixmap().isNull());
  }
};

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
