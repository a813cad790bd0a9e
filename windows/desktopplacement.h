#pragma once

#include "windowplacement.h"

// Windows placed in the window system's own screen coordinates, the flags telling a window
// manager (X11) or Windows how they stack and take input.
class DesktopPlacement : public WindowPlacement
{
public:
    void prepare(QWidget* window, Role role) override;
    void place(QWidget* window, const QRect& area) override;
    QRect area(const QWidget* window) const override;
    QPoint pointerPosition(const QWidget* window, const QMouseEvent* event) const override;
    bool movesWindowsItself() const override { return true; }
    bool drawsWindowOpacity() const override { return true; }
};
