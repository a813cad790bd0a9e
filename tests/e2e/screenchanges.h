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
    ThirdAddedBelow,
    SecondBecomesPrimary,
    // Away for a while, then back as they were: a monitor asleep, a KVM switch, a closed lid.
    SecondUnpluggedAndBack,
    ResolutionDropsAndBack,
    // Every monitor off (RandR has none left) for three seconds.
    AllOffAndBack,
    PrimaryUnpluggedAndBack,
};
Q_DECLARE_METATYPE(ScreenChange)

// The two monitors, whatever an earlier test left.
bool setTwoMonitors(XSession& x);
// tell, when given, runs after each step: what tells the program that the monitors changed where
// the window system does not. whileAway, when given, runs once a change that comes back is away,
// before it comes back; false from either ends the change.
bool applyScreenChange(XSession& x, ScreenChange change,
    const std::function<bool()>& tell = nullptr, const std::function<bool()>& whileAway = nullptr);
// The primary monitor's top-left corner after the change: where Windows' desktop coordinates
// start.
QPoint primaryCorner(ScreenChange change);

// The columns "stored" (the region in the settings at start, whole on the two monitors),
// "adjust", "change", "away" (where the region is while a change that comes back is away, or an
// empty rectangle where no monitor shows it) and "shown" (where it is once the change has
// settled), a row for each change in each mode; the changes with numbers under maxChange. barTop
// is where a window manager keeps the bar that is asked for the top of a screen (xfwm4 keeps a
// window as short as the bar 7 pixels from the edges).
void addScreenChangeRows(
    int barTop = 0, ScreenChange maxChange = ScreenChange::PrimaryUnpluggedAndBack);

// Whether the program's bar and overlay cover region as one rectangle; a rectangle, and what the
// two windows cover, written as storedRegion() writes a region.
bool showsRegion(const AppProcess& app, const QRect& region);
// The same, and so it stays for a while: window managers move windows in answer to a change of
// the screens by themselves. failure, when it does not, says what it shows.
bool keepsShowing(
    const AppProcess& app, const QRect& region, QString* failure, int timeoutMs = 10000);
QString describeRect(const QRect& rect);
QString describeWindows(const AppProcess& app);
