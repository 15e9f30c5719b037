// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/images.h"

#include <QImage>
#include <QtTest>

namespace images = cardwright::images;

class ImagesTest : public QObject {
  Q_OBJECT

 private slots:
  void everyPictureIsCompiledInAtItsSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("icon") << images::kProgramIcon << QSize(256, 256);
    for (const char* card :
         {images::kCardNoDrive, images::kCardUnsupported, images::kCardSd, images::kCardSdhc, images::kCardSdxc}) {
      QTest::newRow(card) << card << QSize(90, 90);
    }
    for (int frame = 0; frame < images::kAnimationFrames; ++frame) {
      QTest::newRow(qPrintable(images::AnimationFrameName(frame)))
          << images::AnimationFrameName(frame) << QSize(60, 40);
    }
  }

  void everyPictureIsCompiledInAtItsSize() {
    QFETCH(QString, name);
    const QImage image(images::ResourcePath(name));
    QVERIFY2(!image.isNull(), qPrintable(name));
    QTEST(image.size(), "size");
  }

  // The class letters stay inside the card's label field: the field's columns just inside its edges
  // hold nothing but the field's colour, where letters too wide for it would cross them.
  void cardLettersFitTheirLabel_data() {
    QTest::addColumn<QString>("name");
    for (const char* card : {images::kCardSd, images::kCardSdhc, images::kCardSdxc}) QTest::newRow(card) << card;
  }

  void cardLettersFitTheirLabel() {
    QFETCH(QString, name);
    const QImage image = QImage(images::ResourcePath(name)).convertToFormat(QImage::Format_RGB32);
    // A row across the field's top, above the letters, shows the field's colour and its extent.
    const int fieldTop = image.height() * 4 / 10;
    const QRgb field = image.pixel(image.width() / 2, fieldTop);
    int left = image.width() / 2;
    int right = left;
    while (left > 0 && image.pixel(left - 1, fieldTop) == field) --left;
    while (right + 1 < image.width() && image.pixel(right + 1, fieldTop) == field) ++right;
    QVERIFY2(right - left > image.width() / 3, "no label field found");

    int inked = 0;
    for (int y = fieldTop; y < image.height() * 8 / 10; ++y) {
      for (int x = left; x <= right; ++x) {
        const bool nearEdge = x < left + 2 || x > right - 2;
        if (image.pixel(x, y) == field) continue;
        QVERIFY2(!nearEdge, qPrintable(QStringLiteral("%1: a letter touches the field's edge at (%2, %3)")
                                           .arg(name).arg(x).arg(y)));
        ++inked;
      }
    }
    QVERIFY2(inked > 50, qPrintable(name + QStringLiteral(" shows no letters")));
  }

  // The animation names the card classes in turn, so neighbouring thirds differ.
  void animationChangesOverItsRun() {
    const QImage first(images::ResourcePath(images::AnimationFrameName(10)));
    const QImage second(images::ResourcePath(images::AnimationFrameName(40)));
    const QImage third(images::ResourcePath(images::AnimationFrameName(66)));
    QVERIFY(first != second);
    QVERIFY(second != third);
  }
};

QTEST_MAIN(ImagesTest)
#include "images_test.moc"
