#pragma once

#include <QPoint>
#include <QProcess>
#include <QRgb>
#include <QTemporaryDir>
#include <QVector>

class WaylandSession;

// A native Wayland window of one colour on an output of the session (tests/wayland/
// wayland_probe.cpp), as an application beneath Noctavel's windows: maximized, or full screen as
// a video or a game. It tells which button presses the compositor routed to it.
class WaylandProbe
{
public:
    WaylandProbe(const WaylandSession& session, int output, QRgb colour, bool fullScreen = false);
    ~WaylandProbe();
    WaylandProbe(const WaylandProbe&) = delete;
    WaylandProbe& operator=(const WaylandProbe&) = delete;

    // Once it has drawn itself.
    bool waitUntilShown(int timeoutMs = 20000);
    QString failure() const { return error; }

    // Every press received so far, in the probe's own coordinates.
    QVector<QPoint> presses();
    // Clicks at sentinel, a point of the probe that nothing covers (compositor coordinates), and
    // once its press has arrived, the positive sign that every click made before has been
    // delivered somewhere, returns the presses received since the last call before it, in
    // compositor coordinates. Empty, and failure() set, when the sentinel's press never arrives.
    QVector<QPoint> pressesBefore(WaylandSession& session, const QPoint& sentinel);

private:
    void read();

    QTemporaryDir runtime;
    QProcess process;
    QByteArray pending;
    QVector<QPoint> received;
    bool shown = false;
    QString error;
};
