#include "waylandsupport.h"

#include "waylandmodule.h"

#include <QFileInfo>
#include <QLibrary>

namespace {

const WaylandModule* load()
{
    // Before the application object exists: the executable's folder from the kernel.
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QStringList candidates { folder + QLatin1String("/noctavel-wayland"),
        folder + QLatin1String("/" NOCTAVEL_MODULE_DIR_FROM_BINARY "/noctavel-wayland") };
    for (const QString& path : candidates) {
        QLibrary library(path);
        const auto entry = reinterpret_cast<const WaylandModule* (*)()>(
            library.resolve("noctavel_wayland_module"));
        if (!entry)
            continue;
        const WaylandModule* found = entry();
        if (found && found->version == NOCTAVEL_WAYLAND_MODULE_VERSION)
            return found;
    }
    return nullptr;
}

} // namespace

const WaylandModule* WaylandSupport::module()
{
    static const WaylandModule* const loaded = load();
    return loaded;
}

bool WaylandSupport::offersLayerShell()
{
    return module() && module()->offersLayerShell();
}

bool WaylandSupport::drawsX11Opacity()
{
    return !module() || module()->drawsX11Opacity();
}

WindowPlacement* WaylandSupport::createPlacement()
{
    return module() ? module()->createPlacement() : nullptr;
}
