/*
 * Gathers bursts of screen and window changes into one settled() signal. Qt's screen signals and
 * those of Monitors end in screenChanged, which sets a flag and restarts the timer that
 * windowMoved restarts too; the timeout reports the flag.
 */
#include "screenwatch.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

// Long enough for a window manager to have moved its windows after the screens changed.
constexpr int settleMs = 250;

} // namespace

ScreenWatch::ScreenWatch(QObject* parent)
    : QObject(parent)
    , monitors(Monitors::create())
{
    quiet.setSingleShot(true);
    quiet.setInterval(settleMs);
    connect(&quiet, &QTimer::timeout, this, [this] {
        const bool changedScreens = screensChanged;
        // Cleared before the signal, so that a slot sees screensChanging() false and a change it
        // causes is kept for the next round.
        screensChanged = false;
        emit settled(changedScreens);
    });

    const QList<QScreen*> present = QGuiApplication::screens();
    for (QScreen* screen : present)
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        screenChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenWatch::screenChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenWatch::screenChanged);
    connect(monitors.get(), &Monitors::changed, this, &ScreenWatch::screenChanged);
}

ScreenLayout ScreenWatch::layout() const
{
    return ScreenLayout::ofScreens(QGuiApplication::screens(), monitors->anyConnected());
}

void ScreenWatch::watchMonitors()
{
    // May emit changed() at once where no monitor is on, which starts the wait like any other
    // change.
    monitors->start();
}

void ScreenWatch::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenWatch::screenChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenWatch::screenChanged);
}

void ScreenWatch::screenChanged()
{
    screensChanged = true;
    // Restarts a running timer: changes at 0 and 200 ms settle at 450.
    quiet.start();
}

void ScreenWatch::windowMoved()
{
    quiet.start();
}
