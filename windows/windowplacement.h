#pragma once

#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;

// How Noctavel's windows are placed on the screens and take input, on the window system the
// program runs on: on X11 and Windows through the window system's own coordinates and flags; on a
// Wayland compositor that offers layer-shell as layer surfaces, placed by their margins on an
// output (the Wayland support module). The bar, the overlay and the notices place themselves only
// through it, with rectangles in screen coordinates.
class WindowPlacement
{
public:
    enum class Role
    {
        // Above ordinary windows, taking the pointer.
        Bar,
        // The overlay in adjust mode: above ordinary windows, taking the pointer (its size grip).
        Overlay,
        // The overlay in fixed mode: above ordinary windows, every click passing through it.
        ClickThrough,
        // A notice beside the bar: above the overlay in either mode.
        Notice,
    };

    virtual ~WindowPlacement() = default;

    // The one for the window system the application runs on. Needs the application object.
    static WindowPlacement& current();

    // Once, before window is first shown.
    virtual void prepare(QWidget* window, Role role) = 0;
    // Puts window over area (screen coordinates), the corner of its frame where the window
    // system draws one (a notice on Windows): where it goes at once, shown or not.
    virtual void place(QWidget* window, const QRect& area) = 0;
    // Where window is on the screens.
    virtual QRect area(const QWidget* window) const = 0;
    // Where the pointer of event, which window received, is on the screens.
    virtual QPoint pointerPosition(const QWidget* window, const QMouseEvent* event) const = 0;
    // Whether the window system moves windows by rules of its own (a window manager, Windows),
    // which the bar answers; a compositor never moves a layer surface.
    virtual bool movesWindowsItself() const = 0;
    // Whether the window system draws a window's opacity (X11 through a compositing manager,
    // Windows). Elsewhere the overlay draws its own translucent black.
    virtual bool drawsWindowOpacity() const = 0;
};
