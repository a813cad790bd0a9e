#pragma once

#include "monitors.h"
#include "screenlayout.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QScreen;

// Says once the window system has settled after the screens changed (a screen added or removed,
// another primary, a screen's geometry or available area changed, the monitors' own word where
// Qt says nothing: the last one gone, WM_DISPLAYCHANGE) or it moved a window. It reports one
// change in several steps, a window manager moves windows in answer to it, and its word on a move
// may come after a later request: every step starts the wait again. Nothing runs while nothing
// changes.
class ScreenWatch : public QObject
{
    Q_OBJECT

public:
    explicit ScreenWatch(QObject* parent = nullptr);

    // The monitors connected now.
    ScreenLayout layout() const;
    // Once the windows are up: what the window system tells beyond Qt's screens.
    void watchMonitors();
    // From a change of the screens until settled().
    bool screensChanging() const { return screensChanged; }
    // Starts the wait again for a window that the window system moved.
    void windowMoved();

signals:
    // changedScreens: whether the screens were among the changes.
    void settled(bool changedScreens);

private:
    void watch(QScreen* screen);
    void screenChanged();

    QTimer quiet;
    bool screensChanged = false;
    std::unique_ptr<Monitors> monitors;
};
