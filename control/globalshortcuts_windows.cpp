/*
 * Gives Windows its global shortcuts: always a WindowsShortcuts, never null.
 */
#include "globalshortcuts.h"
#include "windowsshortcuts.h"

std::unique_ptr<GlobalShortcuts> GlobalShortcuts::forThisDesktop()
{
    return std::make_unique<WindowsShortcuts>();
}
