#include "desktopplacement.h"

#include <QMouseEvent>
#include <QWidget>

void DesktopPlacement::prepare(QWidget* window, Role role)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    switch (role) {
    case Role::Bar:
    case Role::Overlay:
        break;
    case Role::ClickThrough:
        // On X11 a window manager that frames the overlay keeps taking the clicks on its frame,
        // whatever input shape the overlay has (openbox, xfwm4): unmanaged, nothing stands
        // between the overlay and the windows beneath it, and nothing moves it away from the
        // bar. Windows ignores the hint.
        flags |= Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint;
        break;
    case Role::Notice:
        // Above the overlay, which stays on top as well. In fixed mode the overlay is a window
        // no X11 window manager manages, which stays above every managed one: a managed notice
        // would be hidden beneath it, in solid black where no compositor runs.
        flags = window->windowFlags() | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
        break;
    }
    window->setWindowFlags(flags);
}

void DesktopPlacement::place(QWidget* window, const QRect& area)
{
    window->move(area.topLeft());
    window->resize(area.size());
}

QRect DesktopPlacement::area(const QWidget* window) const
{
    return window->frameGeometry();
}

QPoint DesktopPlacement::pointerPosition(const QWidget*, const QMouseEvent* event) const
{
    return event->globalPos();
}
