#pragma once

class WindowPlacement;
struct WaylandModule;

// The Wayland support module (noctavel-wayland, built where layer-shell-qt is found), loaded on
// first use from beside the executable or from the program's library folder. Only a Wayland
// session asks for it: an X11 start loads none of the libraries it brings.
class WaylandSupport
{
public:
    // Whether the compositor of WAYLAND_DISPLAY offers layer-shell and everything a native start
    // needs is installed. False without the module.
    static bool offersLayerShell();
    // Whether the compositor draws the opacity of XWayland's windows. True without the module:
    // then nothing is known against it.
    static bool drawsX11Opacity();
    // The placement of layer surfaces, or null without the module.
    static WindowPlacement* createPlacement();

private:
    static const WaylandModule* module();
};
