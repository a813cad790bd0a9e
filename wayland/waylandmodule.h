#pragma once

class WindowPlacement;

// What the Wayland support module (noctavel-wayland) offers the program, which loads it only
// under a Wayland session: it brings Qt's Wayland client and layer-shell-qt along, which an X11
// start does without.
struct WaylandModule
{
    // Checked by the program, so that another build's module is never used.
    int version;
    // Whether the compositor of WAYLAND_DISPLAY offers zwlr_layer_shell_v1 and Qt's Wayland
    // platform and its layer-shell integration are installed: Noctavel then runs natively.
    bool (*offersLayerShell)();
    // Whether the compositor draws the opacity of XWayland's windows.
    bool (*drawsX11Opacity)();
    // Places the windows as layer surfaces; once the application object runs on "wayland" with
    // the layer-shell integration.
    WindowPlacement* (*createPlacement)();
};

#define NOCTAVEL_WAYLAND_MODULE_VERSION 1

extern "C" const WaylandModule* noctavel_wayland_module();
