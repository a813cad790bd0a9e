#include "globalshortcuts.h"
#include "portalshortcuts.h"
#include "x11shortcuts.h"

#include <QGuiApplication>

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::forThisDesktop()
{
    // Under a Wayland session the X server (XWayland) sees only the keys that go to X11
    // programs, whichever platform Qt uses.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return std::make_unique<PortalShortcuts>();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11Shortcuts>();
    return nullptr;
}
