#pragma once

#include "selectionwatch.h"

#include <QObject>

// Whether a compositing manager runs on the X display, and when one starts or goes: only a
// compositor draws a window's opacity, and without one the overlay is solid black. A compositor
// owns the selection _NET_WM_CM_S<screen>. Under a Wayland session (XWayland) it tells once
// whether the Wayland compositor draws the opacity of X11 windows. Elsewhere (Windows, a native
// Wayland client, the offscreen platform) there is nothing to watch and the watch stays inactive.
class CompositorWatch : public QObject
{
    Q_OBJECT

public:
    explicit CompositorWatch(QObject* parent = nullptr);

    // Connects to the display Qt uses and reads the selection's owner, or under a Wayland session
    // asks the Wayland compositor. False where there is no X display to watch.
    bool start();
    bool isActive() const { return selection.isActive() || wayland; }
    // Whether the opacity of the program's windows is drawn.
    bool compositorRuns() const { return wayland ? waylandDrawsOpacity : selection.owned(); }
    // XWayland's: compositorRuns() tells of the Wayland compositor, and never changes.
    bool underWayland() const { return wayland; }

signals:
    void compositorRunsChanged(bool runs);

private:
    SelectionWatch selection;
    bool wayland = false;
    bool waylandDrawsOpacity = true;
};
