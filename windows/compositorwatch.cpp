#include "compositorwatch.h"

#include "wayland/waylandsupport.h"

#include <QGuiApplication>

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
    // selection, but only some draw the opacity an X11 window asks for; that does not change
    // while the program runs.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        wayland = true;
        waylandDrawsOpacity = WaylandSupport::drawsX11Opacity();
        return true;
    }
    return selection.start();
}
