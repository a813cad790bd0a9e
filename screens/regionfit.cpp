/*
 * Decides where a region goes when the screens may not hold it whole. fitToScreens keeps a region
 * the areas cover together and otherwise clamps it into the nearest one; fitToScreensFrom starts
 * from that result and trims where the corner can stay. moveWithTheScreens stands apart, looking
 * for one offset between two sets of screens.
 */
#include "regionfit.h"

#include <QRegion>

#include <algorithm>
#include <limits>

namespace {

// Far beyond any desktop, yet small enough that no coordinate arithmetic below overflows.
constexpr qint64 farAway = 1 << 24;

bool isHeldWhole(const QRect& region, const QVector<QRect>& areas)
{
    // Tested before QRegion sees the region: one this far out counts as not held, and the caller
    // clamps it in 64 bits.
    if (qAbs(qint64(region.x())) > farAway || qAbs(qint64(region.y())) > farAway
        || region.width() > farAway || region.height() > farAway)
        return false;
    QRegion outside(region);
    for (const QRect& area : areas)
        outside -= area;
    return outside.isEmpty();
}

qint64 clampStart(qint64 start, qint64 length, qint64 areaStart, qint64 areaLength)
{
    // Needs length <= areaLength, or the bounds cross. Start 1900 and length 200 in 0 to 1920 give
    // 1720.
    return qBound(areaStart, start, areaStart + areaLength - length);
}

} // namespace

QRect fitToScreens(const QRect& region, const QVector<QRect>& areas)
{
    // An empty region still has a corner that must be on a screen.
    const QRect solid(region.topLeft(), region.size().expandedTo(QSize(1, 1)));
    if (areas.isEmpty() || isHeldWhole(solid, areas))
        return region;

    QRect best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QRect& area : areas) {
        const qint64 width = qMin(region.width(), area.width());
        const qint64 height = qMin(region.height(), area.height());
        const qint64 x = clampStart(region.x(), qMax<qint64>(width, 1), area.x(), area.width());
        const qint64 y = clampStart(region.y(), qMax<qint64>(height, 1), area.y(), area.height());
        const double dx = double(x - region.x());
        const double dy = double(y - region.y());
        const double distance = dx * dx + dy * dy;
        // Strictly less, so of equally near areas the first listed wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = QRect(int(x), int(y), int(width), int(height));
        }
    }
    return best;
}

QRect fitToScreensFrom(const QRect& region, const QVector<QRect>& areas)
{
    // At x 1800, 200 wide, on a 1920 screen the fit starts at 1720 and holds the corner, so 1800
    // to 1919 remains.
    const QRect fitted = fitToScreens(region, areas);
    // Any part of a whole region is whole too.
    if (fitted.contains(region.topLeft()))
        return QRect(region.topLeft(), fitted.bottomRight());
    return fitted;
}

QRect moveWithTheScreens(
    const QRect& region, const QVector<QRect>& before, const QVector<QRect>& now)
{
    if (before.isEmpty() || before.size() != now.size())
        return region;
    const QRect& first = before.first();
    for (const QRect& candidate : now) {
        if (candidate.size() != first.size())
            continue;
        // Screens at x 0 and 1920 that are now at -1920 and 0 give -1920.
        const QPoint offset = candidate.topLeft() - first.topLeft();
        const bool allMoved = std::all_of(before.cbegin(), before.cend(),
            [&](const QRect& screen) { return now.contains(screen.translated(offset)); });
        if (allMoved)
            return region.translated(offset);
    }
    return region;
}
