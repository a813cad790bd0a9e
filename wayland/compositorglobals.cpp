/*
 * Connects to the Wayland display, notes which of three globals the registry announces,
 * disconnects, and keeps the result for the life of the process.
 */
#include "compositorglobals.h"

#include <cstring>
#include <wayland-client.h>

namespace {

void global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t version)
{
    auto* globals = static_cast<CompositorGlobals*>(data);
    if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
        globals->layerShellVersion = version;
    else if (std::strcmp(interface, "gtk_shell1") == 0)
        globals->gnome = true;
    else if (std::strcmp(interface, "org_kde_plasma_shell") == 0)
        globals->kde = true;
}

void globalRemove(void*, wl_registry*, uint32_t) { }

CompositorGlobals read()
{
    CompositorGlobals globals;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return globals;
    static const wl_registry_listener listener = { global, globalRemove };
    wl_registry* registry = wl_display_get_registry(display);
    // Added before the roundtrip, during which global() is called for the announced globals and
    // fills in the local struct through this pointer.
    wl_registry_add_listener(registry, &listener, &globals);
    globals.reached = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return globals;
}

} // namespace

const CompositorGlobals& CompositorGlobals::ofSession()
{
    // A failed connection is kept as well: later calls get the same defaults, with `reached`
    // false.
    static const CompositorGlobals globals = read();
    return globals;
}
