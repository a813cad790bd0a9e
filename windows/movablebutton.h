#pragma once

#include <QPushButton>

class QMouseEvent;

// The drag handle: hands its mouse events to the bar as signals and never behaves as a button
// itself (it neither looks pressed nor emits clicked()).
class MovableButton : public QPushButton
{
    Q_OBJECT

public:
    explicit MovableButton(QWidget* parent = nullptr);

signals:
    void mousePressed(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
    void mouseMove(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};
