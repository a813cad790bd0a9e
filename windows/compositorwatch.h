#pragma once

#include "selectionwatch.h"

#include <QObject>

// Whether a compositing manager runs on the X display, and when one starts or goes: only a
// compositor draws a window's opacity, and without one the overlay is solid black. A compositor
// owns the selection _NET_WM_CM_S<screen>. Elsewhere (Windows, a Wayland session, the offscreen
// platform) there is nothing to watch and the watch stays inactive.
class CompositorWatch : public QObject
{
    Q_OBJECT

public:
    explicit CompositorWatch(QObject* parent = nullptr);

    // Connects to the display Qt uses and reads the selection's owner. False where there is no
    // X display to watch, or its windows are composited anyway.
    bool start();
    bool isActive() const { return selection.isActive(); }
    bool compositorRuns() const { return selection.owned(); }

signals:
    void compositorRunsChanged(bool runs);

private:
    SelectionWatch selection;
};
