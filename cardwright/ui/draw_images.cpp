// SPDX-License-Identifier: GPL-3.0-or-later
// Draws Cardwright's pictures as PNG files into the folder given on the command line: the program
// icon, the five card pictures of the main dialog and the frames of its card-class animation. Runs
// at build time; the results are compiled into the ui library as resources.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "images.h"

namespace {

bool Draw(const QString& file, QSize size, const QColor& background, const std::function<void(QPainter&)>& paint) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paint(painter);
  painter.end();
  if (!image.save(file, "PNG")) {
    std::fprintf(stderr, "draw_images: cannot write %s\n", qPrintable(file));
    return false;
  }
  return true;
}

QFont LetterFont(int pixelSize) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixelSize);
  font.setBold(true);
  return font;
}

// The letters at the largest size up to `largest` pixels that leaves them `room` wide at most, so
// that a four-letter class name stays inside its field in whatever face the system gives.
QFont FittedLetterFont(const QString& letters, int largest, double room) {
  int size = largest;
  while (size > 6 && QFontMetricsF(LetterFont(size)).horizontalAdvance(letters) > room) --size;
  return LetterFont(size);
}

// A memory card seen from the front, standing upright in `area`: the top-right corner cut off, a
// row of contact ribs along the top and a label field below.
QPainterPath CardOutline(const QRectF& area) {
  const double cut = area.width() * 0.22;
  QPainterPath path;
  path.moveTo(area.left(), area.top());
  path.lineTo(area.right() - cut, area.top());
  path.lineTo(area.right(), area.top() + cut);
  path.lineTo(area.right(), area.bottom());
  path.lineTo(area.left(), area.bottom());
  path.closeSubpath();
  return path;
}

struct CardLook {
  QColor body;
  QColor edge;
  QColor label;
  QColor ink;
  QString letters;
};

void PaintCard(QPainter& p, const QRectF& area, const CardLook& look) {
  p.setPen(QPen(look.edge, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(look.body);
  p.drawPath(CardOutline(area));

  p.setPen(Qt::NoPen);
  p.setBrush(look.edge);
  const double ribWidth = area.width() * 0.06;
  for (int rib = 0; rib < 6; ++rib) {
    p.drawRect(QRectF(area.left() + area.width() * 0.1 + rib * ribWidth * 1.8, area.top() + 5, ribWidth, 12));
  }

  const QRectF label(area.left() + 6, area.top() + area.height() * 0.34, area.width() - 12, area.height() * 0.56);
  p.setBrush(look.label);
  p.drawRoundedRect(label, 4, 4);
  if (look.letters.isEmpty()) return;
  p.setPen(look.ink);
  p.setFont(FittedLetterFont(look.letters, 26, label.width() - 8));
  p.drawText(label, Qt::AlignCenter, look.letters);
}

const QRectF kCardArea(17.5, 6.5, 55, 77);

// The program icon: a card with a circular arrow over it, for a fresh start.
void PaintIcon(QPainter& p) {
  p.scale(4, 4);
  PaintCard(p, QRectF(12, 4, 40, 56),
            CardLook{QColor(0x24, 0x4a, 0x7c), QColor(0x14, 0x2c, 0x4c), QColor(0xf4, 0xf6, 0xfa), {}, {}});
  p.setPen(QPen(QColor(0x24, 0x4a, 0x7c), 4.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF ring(22, 28, 20, 20);
  p.drawArc(ring, 100 * 16, 290 * 16);
  QPainterPath head;
  head.moveTo(27.5, 24.5);
  head.lineTo(35, 28.5);
  head.lineTo(28, 33.5);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x24, 0x4a, 0x7c));
  p.drawPath(head);
}

// One frame of the animation: the card classes named in turn, each fading in and out.
void PaintAnimationFrame(QPainter& p, int frame) {
  const QString names[] = {QStringLiteral("SD"), QStringLiteral("SDHC"), QStringLiteral("SDXC")};
  const QColor inks[] = {QColor(0x24, 0x4a, 0x7c), QColor(0x1f, 0x6b, 0x3a), QColor(0x8a, 0x24, 0x2c)};
  const int frames = cardwright::images::kAnimationFrames;
  const int shown = frame * 3 / frames;
  const int first = (shown * frames + 2) / 3;
  const int last = ((shown + 1) * frames + 2) / 3 - 1;
  const int fade = 4;
  const double opacity = std::clamp(std::min(frame - first + 1, last - frame + 1) / double(fade), 0.0, 1.0);

  p.setOpacity(opacity);
  p.setPen(QPen(inks[shown], 2.5));
  p.setBrush(Qt::NoBrush);
  const QRectF badge(3, 6, 54, 28);
  p.drawRoundedRect(badge, 7, 7);
  p.setFont(FittedLetterFont(names[shown], 20, badge.width() - 10));
  p.setPen(inks[shown]);
  p.drawText(badge, Qt::AlignCenter, names[shown]);
}

}  // namespace

int main(int argc, char** argv) {
  // A build step: never needs a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_images OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("animation"))) {
    std::fprintf(stderr, "draw_images: cannot create %s\n", argv[1]);
    return 1;
  }
  const auto file = [&out](const char* name) { return out.filePath(QString::fromLatin1(name)); };

  const QColor white(Qt::white);
  const QSize card(90, 90);
  bool ok = Draw(file(cardwright::images::kProgramIcon), QSize(256, 256), Qt::transparent, PaintIcon);
  const std::pair<const char*, CardLook> cards[] = {
      {cardwright::images::kCardNoDrive,
       CardLook{QColor(0xee, 0xee, 0xee), QColor(0xc8, 0xc8, 0xc8), QColor(0xf6, 0xf6, 0xf6), {}, {}}},
      {cardwright::images::kCardUnsupported,
       CardLook{QColor(0xfa, 0xfa, 0xfa), QColor(0x60, 0x60, 0x60), QColor(0xff, 0xff, 0xff), {}, {}}},
      {cardwright::images::kCardSd, CardLook{QColor(0x24, 0x4a, 0x7c), QColor(0x14, 0x2c, 0x4c),
                                             QColor(0xf4, 0xf6, 0xfa), QColor(0x24, 0x4a, 0x7c), QStringLiteral("SD")}},
      {cardwright::images::kCardSdhc,
       CardLook{QColor(0x1f, 0x6b, 0x3a), QColor(0x12, 0x40, 0x22), QColor(0xf4, 0xf8, 0xf4), QColor(0x1f, 0x6b, 0x3a),
                QStringLiteral("SDHC")}},
      {cardwright::images::kCardSdxc,
       CardLook{QColor(0x8a, 0x24, 0x2c), QColor(0x58, 0x14, 0x1a), QColor(0xfa, 0xf4, 0xf4), QColor(0x8a, 0x24, 0x2c),
                QStringLiteral("SDXC")}},
  };
  for (const auto& entry : cards) {
    // The look by its own name: clang before 16 cannot capture a structured binding.
    const CardLook& look = entry.second;
    ok = Draw(file(entry.first), card, white, [&look](QPainter& p) { PaintCard(p, kCardArea, look); }) && ok;
  }
  for (int frame = 0; frame < cardwright::images::kAnimationFrames; ++frame) {
    ok = Draw(out.filePath(cardwright::images::AnimationFrameName(frame)), QSize(60, 40), white,
              [frame](QPainter& p) { PaintAnimationFrame(p, frame); }) &&
         ok;
  }
  return ok ? 0 : 1;
}
