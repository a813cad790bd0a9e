#pragma once

#include <QtGlobal>

// What the compositor of WAYLAND_DISPLAY offers, read once over a connection of its own: its
// globals name the protocols it speaks and, by those of their own, GNOME's mutter and KWin.
struct CompositorGlobals
{
    bool reached = false;
    // 0 where zwlr_layer_shell_v1 is not offered.
    quint32 layerShellVersion = 0;
    // gtk_shell1 (mutter), org_kde_plasma_shell (KWin).
    bool gnome = false;
    bool kde = false;

    static const CompositorGlobals& ofSession();
};
