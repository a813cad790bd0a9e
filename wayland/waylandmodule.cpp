#include "waylandmodule.h"

#include "compositorglobals.h"
#include "layershellplacement.h"

#include <QFileInfo>
#include <QLibraryInfo>

namespace {

// Qt's Wayland platform and the layer-shell integration are packages of their own
// (qtwayland5, layer-shell-qt): without them a native start would fail.
bool qtCanRunOnLayerShell()
{
    const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
    return QFileInfo::exists(plugins + QLatin1String("/platforms/libqwayland-generic.so"))
        && QFileInfo::exists(
            plugins + QLatin1String("/wayland-shell-integration/liblayer-shell.so"));
}

bool offersLayerShell()
{
    return CompositorGlobals::ofSession().layerShellVersion > 0 && qtCanRunOnLayerShell();
}

// Of the compositors, mutter (GNOME) and KWin draw the opacity that X11 windows ask for;
// wlroots' (sway and others) and weston draw them opaque.
bool drawsX11Opacity()
{
    const CompositorGlobals& globals = CompositorGlobals::ofSession();
    return !globals.reached || globals.gnome || globals.kde;
}

WindowPlacement* createPlacement()
{
    const CompositorGlobals& globals = CompositorGlobals::ofSession();
    // KWin draws a layer surface across every output it reaches; wlroots' compositors draw it on
    // its own output only.
    return new LayerShellPlacement(globals.layerShellVersion, globals.kde);
}

const WaylandModule module = {
    NOCTAVEL_WAYLAND_MODULE_VERSION,
    offersLayerShell,
    drawsX11Opacity,
    createPlacement,
};

} // namespace

extern "C" Q_DECL_EXPORT const WaylandModule* noctavel_wayland_module()
{
    return &module;
}
