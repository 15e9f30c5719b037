// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using cardwright::MessageStyle;

namespace {

// What a box showed while it was up.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton preselected = QMessageBox::NoButton;
  QWidget* owner = nullptr;
  QString ownerClass;
  bool ownerVisible = false;
  bool active = false;
};

// Runs `answer` on the next box that comes up, after noting what it shows.
void OnNextBox(SeenBox& seen, std::function<void(QMessageBox&)> answer) {
  QTimer::singleShot(0, [&seen, answer = std::move(answer)] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.preselected = box->standardButton(box->defaultButton());
    seen.owner = box->parentWidget();
    if (seen.owner != nullptr) {
      seen.ownerClass = QString::fromLatin1(seen.owner->metaObject()->className());
      seen.ownerVisible = seen.owner->isVisible();
    }
    seen.active = QTest::qWaitFor([box] { return box->isActiveWindow(); });
    answer(*box);
  });
}

}  // namespace

Q_DECLARE_METATYPE(cardwright::MessageStyle)

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void appMessageBoxHasNoOwnerAndComesToTheFront() {
    SeenBox seen;
    OnNextBox(seen, [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    const int answer =
        cardwright::AppMessageBox(QStringLiteral("Required library is not installed. Please install again."));
    QCOMPARE(answer, cardwright::kAnswerOk);
    QCOMPARE(seen.caption, QStringLiteral("Cardwright"));
    QCOMPARE(seen.text, QStringLiteral("Required library is not installed. Please install again."));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.owner, nullptr);
    QVERIFY(seen.active);
  }

  // A box that goes away unanswered is shown again through the hidden host dialog.
  void unansweredBoxIsShownThroughTheHost() {
    SeenBox first;
    SeenBox second;
    OnNextBox(first, [&second](QMessageBox& box) {
      OnNextBox(second, [](QMessageBox& hosted) { hosted.button(QMessageBox::Ok)->click(); });
      box.hide();
    });
    const int answer = cardwright::AppMessageBox(QStringLiteral("Cardwright failed."));
    QCOMPARE(answer, cardwright::kAnswerOk);
    QCOMPARE(first.owner, nullptr);
    QCOMPARE(second.ownerClass, QStringLiteral("cardwright::CMessageDialog"));
    QVERIFY(!second.ownerVisible);
    QCOMPARE(second.text, QStringLiteral("Cardwright failed."));
    QCOMPARE(second.icon, QMessageBox::Critical);
  }

  void hostDialogOwnsTheBoxAndKeepsTheAnswer() {
    cardwright::CMessageDialog host(QStringLiteral("text"), MessageStyle::Error);
    SeenBox seen;
    OnNextBox(seen, [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    QCOMPARE(host.DoModal(), cardwright::kAnswerOk);
    QCOMPARE(host.Answer(), cardwright::kAnswerOk);
    QCOMPARE(seen.owner, &host);
    QVERIFY(!seen.ownerVisible);
  }

  // The three looks of the program's boxes; Enter presses the preselected button.
  void stylesGiveIconButtonsAndPreselection_data() {
    QTest::addColumn<MessageStyle>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("answerToEnter");
    QTest::newRow("error") << MessageStyle::Error << int(QMessageBox::Critical) << int(QMessageBox::Ok)
                           << cardwright::kAnswerOk;
    QTest::newRow("information") << MessageStyle::Information << int(QMessageBox::Information) << int(QMessageBox::Ok)
                                 << cardwright::kAnswerOk;
    QTest::newRow("confirmation") << MessageStyle::Question << int(QMessageBox::Warning)
                                  << int(QMessageBox::Ok | QMessageBox::Cancel) << cardwright::kAnswerCancel;
  }

  void stylesGiveIconButtonsAndPreselection() {
    QFETCH(MessageStyle, style);
    QWidget owner;
    owner.show();
    SeenBox seen;
    OnNextBox(seen, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    const int answer = cardwright::ShowMessage(&owner, QStringLiteral("Drive Format complete !"), style);
    QTEST(answer, "answerToEnter");
    QTEST(int(seen.icon), "icon");
    QTEST(int(seen.buttons), "buttons");
    QCOMPARE(seen.owner, &owner);
    QCOMPARE(seen.caption, QStringLiteral("Cardwright"));
  }

  void confirmationGoesOnOnlyWithOk() {
    SeenBox seen;
    OnNextBox(seen, [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    QCOMPARE(cardwright::ShowMessage(nullptr, QStringLiteral("Are you sure?"), MessageStyle::Question),
             cardwright::kAnswerOk);
    QCOMPARE(seen.preselected, QMessageBox::Cancel);
  }
};

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
