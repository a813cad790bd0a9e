#include "compositorwatch.h"

CompositorWatch::CompositorWatch(QObject* parent)
    : QObject(parent)
    , selection("_NET_WM_CM_S")
{
    connect(
        &selection, &SelectionWatch::ownedChanged, this, &CompositorWatch::compositorRunsChanged);
}

bool CompositorWatch::start()
{
    // XWayland: the Wayland compositor composites every window, whether or not it owns the X
    // selection.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    return selection.start();
}
