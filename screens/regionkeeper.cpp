#include "regionkeeper.h"

#include "regionfit.h"

#include <algorithm>

RegionKeeper::RegionKeeper(const QRect& saved, const QString& savedLayout,
    const QVector<LayoutHome>& others, const ScreenLayout& screens)
    : homeRegion(saved)
    , shownRegion(saved)
    , inUse(savedLayout)
{
    // Oldest first, so that each remembered one goes before those used before it.
    for (auto other = others.crbegin(); other != others.crend(); ++other) {
        if (!other->layout.isEmpty())
            remember(other->layout, other->region);
    }
    // The region saved last is its layout's home, whatever an older entry says.
    if (!savedLayout.isEmpty())
        remember(savedLayout, saved);
    away = true;
    screensChanged(screens);
}

QRect RegionKeeper::dragged(const QPoint& corner) const
{
    return fitToScreens(QRect(corner, shownRegion.size()), screens.areas);
}

void RegionKeeper::place(const QRect& region)
{
    homeRegion = region;
    shownRegion = region;
    if (!inUse.isEmpty())
        remember(inUse, region);
}

void RegionKeeper::keptAt(const QRect& region)
{
    if (!away)
        shownRegion = fitToScreensFrom(region, screens.areas);
}

void RegionKeeper::screensChanged(const ScreenLayout& now)
{
    if (!now.hasMonitor()) {
        away = true;
        return;
    }
    if (now.key != inUse) {
        if (const LayoutHome* known = find(now.key)) {
            homeRegion = known->region;
            remember(now.key, homeRegion);
        } else if (inUse.isEmpty()) {
            // The first monitors known: the region saved is theirs.
            remember(now.key, homeRegion);
        } else if (screens.hasMonitor()) {
            // Windows' desktop coordinates start at the primary display: another primary moves
            // every monitor by as much, and the home with them.
            homeRegion = moveWithTheScreens(homeRegion, screens.geometries, now.geometries);
        }
        inUse = now.key;
    }
    away = false;
    screens = now;
    shownRegion = fitToScreens(homeRegion, screens.areas);
}

QString RegionKeeper::savedLayout() const
{
    return savedOthers().isEmpty() ? QString() : inUse;
}

QVector<LayoutHome> RegionKeeper::savedOthers() const
{
    QVector<LayoutHome> others;
    for (const LayoutHome& home : remembered) {
        if (home.layout != inUse && others.size() < rememberedLayouts - 1)
            others << home;
    }
    return others;
}

// Taken by value: the one remembered before goes first.
void RegionKeeper::remember(QString layout, QRect region)
{
    remembered.erase(std::remove_if(remembered.begin(), remembered.end(),
                         [&](const LayoutHome& home) { return home.layout == layout; }),
        remembered.end());
    remembered.prepend({ std::move(layout), region });
    if (remembered.size() > rememberedLayouts)
        remembered.resize(rememberedLayouts);
}

const LayoutHome* RegionKeeper::find(const QString& layout) const
{
    const auto found = std::find_if(remembered.cbegin(), remembered.cend(),
        [&](const LayoutHome& home) { return home.layout == layout; });
    return found == remembered.cend() ? nullptr : &*found;
}
