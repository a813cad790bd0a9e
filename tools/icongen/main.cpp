// Draws Noctavel's icons. Run through tools/make-icons.sh; the PNG files it writes are committed
// under resources/, so the build never needs this program.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A framed window pane whose grey-teal glass is crossed by diagonal hatching, drawn on a
// 32-unit grid so that every size shares one picture.
QImage emblem(int size)
{
    QImage image = canvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    const QRectF frame(1.5, 2.5, 29, 27);
    p.setPen(QPen(QColor(0x2b, 0x2f, 0x33), 3));
    p.setBrush(QColor(0x5f, 0x8a, 0x8b));
    p.drawRoundedRect(frame, 2.5, 2.5);

    const QRectF glass = frame.adjusted(2.5, 5.5, -2.5, -2.5);
    p.save();
    p.setClipRect(glass);
    p.setPen(QPen(QColor(0x3d, 0x5f, 0x61), 1.6));
    for (double x = glass.left() - glass.height(); x < glass.right(); x += 4.0)
        p.drawLine(QPointF(x, glass.bottom()), QPointF(x + glass.height(), glass.top()));
    p.restore();

    // Title strip and the pane's cross bars.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2f, 0x33));
    p.drawRect(QRectF(frame.left(), frame.top(), frame.width(), 5.5));
    p.setBrush(QColor(0xd8, 0xe6, 0xe6));
    p.drawEllipse(QPointF(25.5, 5.3), 1.2, 1.2);
    p.setBrush(QColor(0x2b, 0x2f, 0x33));
    p.drawRect(QRectF(glass.center().x() - 0.75, glass.top(), 1.5, glass.height()));
    p.drawRect(QRectF(glass.left(), glass.center().y() - 0.75, glass.width(), 1.5));
    return image;
}

// A simple rendition of the toolkit's logo: a green badge with a cut corner and "Qt" drawn
// from shapes, so it does not depend on the fonts installed.
QImage toolkitLogo()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath badge;
    badge.moveTo(6, 2);
    badge.lineTo(31, 2);
    badge.lineTo(31, 25);
    badge.lineTo(26, 30);
    badge.lineTo(1, 30);
    badge.lineTo(1, 7);
    badge.closeSubpath();
    p.fillPath(badge, QColor(0x41, 0xcd, 0x52));

    p.setPen(QPen(Qt::white, 3.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 8.5, 11.5, 14));
    p.drawLine(QPointF(13, 19.5), QPointF(17.5, 25));
    p.setPen(QPen(Qt::white, 2.6));
    p.drawLine(QPointF(22.5, 8.5), QPointF(22.5, 22));
    p.drawArc(QRectF(22.5, 17.5, 6, 6), 180 * 16, 90 * 16);
    p.drawLine(QPointF(19.5, 12.5), QPointF(27.5, 12.5));
    return image;
}

// The 20-pixel tool buttons: a dark grey square with a one-pixel white frame.
QImage buttonBase()
{
    QImage image = canvas(20);
    QPainter p(&image);
    p.fillRect(0, 0, 20, 20, Qt::white);
    p.fillRect(1, 1, 18, 18, QColor(0x46, 0x46, 0x46));
    return image;
}

QImage closeButton()
{
    QImage image = buttonBase();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(5, 5), QPointF(15, 15));
    p.drawLine(QPointF(15, 5), QPointF(5, 15));
    return image;
}

// A right angle two pixels wide, down from the top edge to the middle and then to the left
// edge, closing off the top-left quarter.
QImage cornerButton(const QColor& colour, bool arrow)
{
    QImage image = buttonBase();
    QPainter p(&image);
    p.fillRect(9, 1, 2, 10, colour);
    p.fillRect(1, 9, 10, 2, colour);
    if (arrow) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(17.5, 17.5), QPointF(14, 14));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({ QPointF(11.5, 11.5), QPointF(17, 12.5), QPointF(12.5, 17) }));
    }
    return image;
}

bool write(const QImage& image, const QString& path, const char* format = "png")
{
    QImageWriter writer(path, format);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "icongen: %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: icongen <resources directory>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("icons")) || !out.mkpath(QStringLiteral("hicolor")))
        return 1;

    bool ok = write(emblem(32), out.filePath(QStringLiteral("icons/noctavel.png")))
        && write(toolkitLogo(), out.filePath(QStringLiteral("icons/qt-icon.png")))
        && write(closeButton(), out.filePath(QStringLiteral("icons/monoclose.png")))
        && write(cornerButton(QColor(0x2f, 0x94, 0xf3), false),
            out.filePath(QStringLiteral("icons/resize_impossible.png")))
        && write(cornerButton(QColor(0xff, 0x00, 0x00), true),
            out.filePath(QStringLiteral("icons/resize_possible.png")))
        && write(emblem(32), out.filePath(QStringLiteral("noctavel.ico")), "ico");
    for (int size : { 32, 48, 128, 256 })
        ok = ok
            && write(
                emblem(size), out.filePath(QStringLiteral("hicolor/noctavel-%1.png").arg(size)));
    return ok ? 0 : 1;
}
