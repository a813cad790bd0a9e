#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// Whether a compositing manager runs on the X display, and when one starts or goes: only a
// compositor draws a window's opacity, and without one the overlay is solid black. A compositor
// owns the selection _NET_WM_CM_S<screen>; the X server tells of every change of its owner, so
// nothing is polled. Elsewhere (Windows, a Wayland session, the offscreen platform) there is
// nothing to watch and the watch stays inactive.
class CompositorWatch : public QObject
{
    Q_OBJECT

public:
    explicit CompositorWatch(QObject* parent = nullptr);
    ~CompositorWatch() override;

    // Connects to the display Qt uses and reads the selection's owner. False where there is no
    // X display to watch, or its windows are composited anyway.
    bool start();
    bool isActive() const { return connection != nullptr; }
    bool compositorRuns() const { return runs; }

signals:
    void compositorRunsChanged(bool runs);

private:
    void readEvents();
    void stop();

    xcb_connection_t* connection = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    uint8_t selectionNotify = 0;
    bool runs = false;
};
