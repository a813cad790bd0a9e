#include "movablebutton.h"

#include <QMouseEvent>

MovableButton::MovableButton(QWidget* parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_MouseTracking);
}

void MovableButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit mousePressed(event);
}

void MovableButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit mouseReleased(event);
}

void MovableButton::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMove(event);
}
