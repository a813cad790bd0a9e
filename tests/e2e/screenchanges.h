#pragma once

#include <QMetaType>
#include <QRect>

class XSession;

// Monitors that change while the program runs, on Xorg with the dummy driver, as the tests of
// the Linux program and of the Windows build under Wine try them: a 1920x1080 primary and a
// 1280x1024 monitor to its right, then one of these changes.
enum class ScreenChange
{
    None,
    SecondUnplugged,
    // The primary drops to 1366x768, as for a projector.
    ResolutionDrops,
    SecondUnpluggedAndBack,
    ThirdAddedBelow,
    SecondBecomesPrimary,
};
Q_DECLARE_METATYPE(ScreenChange)

// The two monitors, whatever an earlier test left.
bool setTwoMonitors(XSession& x);
bool applyScreenChange(XSession& x, ScreenChange change);

// The columns "stored" (the region in the settings at start, whole on the two monitors),
// "adjust", "change" and "shown" (where the region is once the change has settled), a row for
// each change in each mode. barTop is where a window manager keeps the bar that is asked for the
// top of a screen (xfwm4 keeps a window as short as the bar 7 pixels from the edges).
void addScreenChangeRows(int barTop = 0);
