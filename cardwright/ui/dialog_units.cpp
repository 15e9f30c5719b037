// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/ui/dialog_units.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>

namespace cardwright {
namespace {

// The templates were drawn for a proportional CJK Gothic face; this one has the same kind of Latin
// letters and digits, and the Japanese and Chinese glyphs the language libraries need.
constexpr char kDialogFontFamily[] = "WenQuanYi Micro Hei";

// The average width is taken over the 52 Latin letters, rounded the way the templates expect.
int BaseX(const QFontMetrics& metrics) {
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return (letters / 26 + 1) / 2;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  baseX_ = BaseX(metrics);
  baseY_ = metrics.height();
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return {QPoint(X(x), Y(y)), QPoint(X(x + width) - 1, Y(y + height) - 1)};
}

void DialogUnits::Place(QWidget& widget, int x, int y, int width, int height) const {
  widget.setGeometry(Rect(x, y, width, height));
}

void DialogUnits::PlaceDropDown(QComboBox& list, int x, int y, int width) const {
  list.setGeometry(X(x), Y(y), X(x + width) - X(x), list.sizeHint().height());
}

QLabel* AddStatic(QDialog& dialog, const DialogUnits& units, const char* name, int x, int y, int width, int height) {
  auto* label = new QLabel(&dialog);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  units.Place(*label, x, y, width, height);
  return label;
}

QFont DialogFont(int pointSize) {
  QFont font = QApplication::font();
  font.setFamilies({QString::fromLatin1(kDialogFontFamily), font.family()});
  font.setPointSize(pointSize);
  return font;
}

DialogUnits ApplyTemplate(QDialog& dialog, int pointSize, int width, int height) {
  dialog.setFont(DialogFont(pointSize));
  const DialogUnits units(dialog.font());
  dialog.setFixedSize(units.Size(width, height));
  return units;
}

}  // namespace cardwright
