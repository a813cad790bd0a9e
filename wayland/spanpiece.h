#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

// The part of a window that reaches onto another output, as a layer surface of its own there:
// most compositors (wlroots') draw a layer surface on its own output only, and take the pointer
// there only. It shows what the window shows in that part, and hands the pointer's events on to
// the window's widgets, so that the region stays whole and works across both outputs.
class SpanPiece : public QWidget
{
public:
    explicit SpanPiece(QWidget* window);

    QWidget* window() const { return whole; }
    // Where the piece is on the screens, and where its window is.
    void setPart(const QRect& part, const QPoint& windowCorner);
    QRect part() const { return area; }
    // While the piece draws its window's part, the window's widgets paint for it, not for the
    // window's own surface.
    bool isDrawing() const { return drawing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void handOn(QMouseEvent* event);

    QPointer<QWidget> whole;
    QRect area;
    // From the piece's corner to the window's.
    QPoint offset;
    // The widget that took the press, which gets the rest until the button goes up.
    QPointer<QWidget> pressed;
    bool drawing = false;
};
