#include "windowplacement.h"

#include "desktopplacement.h"
#ifdef Q_OS_LINUX
#include "wayland/waylandsupport.h"
#endif

#include <QGuiApplication>

WindowPlacement& WindowPlacement::current()
{
    static WindowPlacement* const placement = []() -> WindowPlacement* {
#ifdef Q_OS_LINUX
        // Chosen at start (startup::chooseWindowSystem): Qt's Wayland platform with the
        // layer-shell integration makes every window a layer surface.
        if (QGuiApplication::platformName() == QLatin1String("wayland")
            && qgetenv("QT_WAYLAND_SHELL_INTEGRATION") == "layer-shell") {
            if (WindowPlacement* layers = WaylandSupport::createPlacement())
                return layers;
        }
#endif
        static DesktopPlacement desktop;
        return &desktop;
    }();
    return *placement;
}
