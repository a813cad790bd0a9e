#pragma once

#include <QRect>
#include <QVector>

// Where a region goes so that it is all on screen and no window manager has a reason to move
// a part of it: where it is, when the screens' available areas hold it whole (across two
// monitors too); otherwise the least move that puts it on one screen, shrunk only where it is
// larger than that screen.
QRect fitToScreens(const QRect& region, const QVector<QRect>& areas);

// The same for a region whose corner a window manager keeps where it is, whatever is asked
// (xfwm4 holds a window as short as the bar 7 pixels from the screen's edges): moved back, the
// corner would be moved again, so the region gives up the part that would reach past the
// screens instead, where that keeps it whole; otherwise it is moved as above.
QRect fitToScreensFrom(const QRect& region, const QVector<QRect>& areas);

// The region moved by as much as every screen moved from before to now, where they all moved
// by the same offset: Windows' desktop coordinates start at the primary display, so another
// primary moves them all. Otherwise as it was.
QRect moveWithTheScreens(
    const QRect& region, const QVector<QRect>& before, const QVector<QRect>& now);
