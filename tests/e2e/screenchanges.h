#pragma once

#include <QMetaType>
#include <QRect>
#include <QString>

#include <functional>

class AppProcess;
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
// tell, when given, runs after each step: what tells the program that the monitors changed where
// the window system does not.
bool applyScreenChange(
    XSession& x, ScreenChange change, const std::function<bool()>& tell = nullptr);
// The primary monitor's top-left corner after the change: where Windows' desktop coordinates
// start.
QPoint primaryCorner(ScreenChange change);

// The columns "stored" (the region in the settings at start, whole on the two monitors),
// "adjust", "change" and "shown" (where the region is once the change has settled), a row for
// each change in each mode. barTop is where a window manager keeps the bar that is asked for the
// top of a screen (xfwm4 keeps a window as short as the bar 7 pixels from the edges).
void addScreenChangeRows(int barTop = 0);

// Whether the program's bar and overlay cover region as one rectangle; a rectangle, and what the
// two windows cover, written as storedRegion() writes a region.
bool showsRegion(const AppProcess& app, const QRect& region);
QString describeRect(const QRect& rect);
QString describeWindows(const AppProcess& app);
