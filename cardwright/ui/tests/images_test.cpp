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
