/*
 * Turns a list of screens into a layout that can be compared and stored. ofScreens copies what Qt
 * reports and hands it to of, which sorts the screens and then fills the key and both rectangle
 * lists in that one order, so an index means the same screen in each.
 */
#include "screenlayout.h"

#include <QScreen>

#include <algorithm>
#include <tuple>

namespace {

// A key is a value in the settings file: characters its writer would quote or that would join
// two screens' parts are left out.
QString plain(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || QStringLiteral(",;=\"|").contains(c))
            c = QLatin1Char('_');
    }
    // Also trims, so a serial number of blanks becomes empty and is left out of the key.
    return text.simplified();
}

QString describe(const ScreenLayout::Screen& screen)
{
    QString text = plain(screen.name);
    const QString serial = plain(screen.serialNumber);
    if (!serial.isEmpty())
        text += QLatin1String(" SN ") + serial;
    const QRect& g = screen.geometry;
    // The name stays outside the pattern, where a %1 in it would be taken for a placeholder. A
    // negative x reads "+-1920".
    return text
        + QStringLiteral(" %1x%2+%3+%4").arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
}

} // namespace

ScreenLayout ScreenLayout::ofScreens(const QList<QScreen*>& screens, bool monitorConnected)
{
    // Left empty without a monitor, which gives an empty key and makes hasMonitor() false.
    QVector<Screen> connected;
    if (monitorConnected) {
        for (const QScreen* screen : screens)
            connected.append({ screen->name(), screen->serialNumber(), screen->geometry(),
                screen->availableGeometry() });
    }
    return of(connected);
}

ScreenLayout ScreenLayout::of(QVector<Screen> screens)
{
    std::sort(screens.begin(), screens.end(), [](const Screen& a, const Screen& b) {
        const QRect& ga = a.geometry;
        const QRect& gb = b.geometry;
        return std::make_tuple(ga.x(), ga.y(), ga.width(), ga.height(), a.name, a.serialNumber)
            < std::make_tuple(gb.x(), gb.y(), gb.width(), gb.height(), b.name, b.serialNumber);
    });
    ScreenLayout layout;
    QStringList described;
    for (const Screen& screen : qAsConst(screens)) {
        layout.geometries << screen.geometry;
        layout.areas << screen.area;
        described << describe(screen);
    }
    layout.key = described.join(QLatin1String(" | "));
    return layout;
}
