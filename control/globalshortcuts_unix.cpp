#include "globalshortcuts.h"
#include "x11shortcuts.h"

#include <QGuiApplication>

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::forThisDesktop()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11Shortcuts>();
    return nullptr;
}
