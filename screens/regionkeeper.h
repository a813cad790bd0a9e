#pragma once

#include "screenlayout.h"
#include "settings/layouthome.h"

#include <QRect>
#include <QString>
#include <QVector>

// Where the region is shown and where it belongs. Its home is what the user last set (the region
// saved, a drag, the size grip), one home for each monitor layout: docking brings back the region
// of the desk, undocking that of the laptop. The region is shown at the home of the monitors
// connected, whole on them: moved the least and shrunk only where they do not hold it whole, and
// back home as soon as they do again. While no monitor is connected (every one asleep, a KVM
// switch, a closed lid) nothing moves, whatever the window system does meanwhile. What a save
// writes is the home, never a region fitted to other monitors.
class RegionKeeper
{
public:
    // The layouts whose homes are kept, the one in use among them; the least recently used one
    // is forgotten first.
    static constexpr int rememberedLayouts = 8;

    RegionKeeper() = default;
    // saved: the region saved last, the home in savedLayout (empty where unknown); others: the
    // homes of other layouts, the most recently used first; screens: the monitors now.
    RegionKeeper(const QRect& saved, const QString& savedLayout, const QVector<LayoutHome>& others,
        const ScreenLayout& screens);

    QRect shown() const { return shownRegion; }
    QRect home() const { return homeRegion; }
    // No monitor is connected: the region is not moved, and nothing it is told of its windows
    // counts.
    bool monitorsAway() const { return away; }

    // Where a drag takes the region: its corner to corner, held on the screens, never resized.
    QRect dragged(const QPoint& corner) const;
    // The user put the region there: shown there, and its home with these monitors.
    void place(const QRect& region);
    // The window system keeps the region's windows elsewhere or at another size than asked (a
    // window manager's rules): shown there, giving up what would reach past the screens. The
    // home stays.
    void keptAt(const QRect& region);
    // The monitors connected now: the home remembered for them, or the home until now, shown
    // whole on them.
    void screensChanged(const ScreenLayout& now);

    // What a save writes beside the home: the layout the home belongs to and the other layouts'
    // homes, the most recently used first; both empty while only one layout was ever known.
    QString savedLayout() const;
    QVector<LayoutHome> savedOthers() const;

private:
    void remember(QString layout, QRect region);
    const LayoutHome* find(const QString& layout) const;

    QRect homeRegion;
    QRect shownRegion;
    // The last monitors connected, and their layout's key.
    ScreenLayout screens;
    QString inUse;
    bool away = false;
    QVector<LayoutHome> remembered;
};
