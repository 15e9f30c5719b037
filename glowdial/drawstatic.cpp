// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's images (application icon, screen status icons, maker logo) as PNG files into the
// folder given on the command line. Runs at build time; the results are compiled in as resources.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace {

bool draw(const QString& file, QSize size, const std::function<void(QPainter&)>& paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    if (!image.save(file, "PNG")) {
        std::fprintf(stderr, "drawstatic: cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

// A ring with eight rays: the backlight.
void paintSun(QPainter& p, QPointF centre, double radius, double rayInner, double rayOuter, double pen)
{
    p.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    for (int i = 0; i < 8; ++i) {
        const double angle = i * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(centre + direction * rayInner, centre + direction * rayOuter);
    }
}

// A monitor on a stand, outlined; the mark inside its screen tells the state.
void paintMonitor(QPainter& p, bool online)
{
    p.setPen(QPen(Qt::black, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(16, 26, 168, 116), 10, 10);
    p.drawLine(QPointF(100, 142), QPointF(100, 170));
    p.drawLine(QPointF(60, 176), QPointF(140, 176));

    p.setPen(QPen(Qt::black, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (online) {
        QPainterPath check;
        check.moveTo(66, 86);
        check.lineTo(90, 110);
        check.lineTo(136, 60);
        p.drawPath(check);
    } else {
        p.drawLine(QPointF(74, 58), QPointF(126, 110));
        p.drawLine(QPointF(126, 58), QPointF(74, 110));
    }
}

// The maker logo: a small sun and the word mark beside it.
void paintLogo(QPainter& p, QSize size)
{
    const QColor ink(0x1f, 0x3a, 0x5f);
    p.setPen(QPen(ink, 10, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(size.height() / 2.0 + 10, size.height() / 2.0);
    p.drawEllipse(centre, 38, 38);
    for (int i = 0; i < 8; ++i) {
        const double angle = i * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(centre + direction * 56, centre + direction * 78);
    }

    QFont font;
    font.setPixelSize(112);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    const QRectF textArea(centre.x() + 100, 0, size.width() - centre.x() - 110, size.height());
    p.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Glowdial"));
}

} // namespace

int main(int argc, char** argv)
{
    // A build step: never needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawstatic OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "drawstatic: cannot create %s\n", argv[1]);
        return 1;
    }

    bool ok = draw(out.filePath(QStringLiteral("ico.png")), QSize(256, 256),
                   [](QPainter& p) { paintSun(p, QPointF(128, 128), 52, 78, 116, 18); });
    ok = draw(out.filePath(QStringLiteral("deviceOnlineIco.png")), QSize(200, 200),
              [](QPainter& p) { paintMonitor(p, true); }) && ok;
    ok = draw(out.filePath(QStringLiteral("deviceOfflineIco.png")), QSize(200, 200),
              [](QPainter& p) { paintMonitor(p, false); }) && ok;
    ok = draw(out.filePath(QStringLiteral("ZelkovaLogo.png")), QSize(777, 183),
              [](QPainter& p) { paintLogo(p, QSize(777, 183)); }) && ok;
    return ok ? 0 : 1;
}
