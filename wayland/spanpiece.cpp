#include "spanpiece.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

SpanPiece::SpanPiece(QWidget* window)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , whole(window)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
}

void SpanPiece::setPart(const QRect& part, const QPoint& windowCorner)
{
    area = part;
    offset = part.topLeft() - windowCorner;
    update();
}

void SpanPiece::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!whole)
        return;
    drawing = true;
    whole->render(&painter, QPoint(), QRegion(QRect(offset, size())),
        QWidget::DrawChildren | QWidget::DrawWindowBackground);
    drawing = false;
}

void SpanPiece::mousePressEvent(QMouseEvent* event)
{
    handOn(event);
}

void SpanPiece::mouseReleaseEvent(QMouseEvent* event)
{
    handOn(event);
}

void SpanPiece::mouseMoveEvent(QMouseEvent* event)
{
    handOn(event);
}

void SpanPiece::mouseDoubleClickEvent(QMouseEvent* event)
{
    handOn(event);
}

// As the window would have had them: at the same place of the window, to the widget there, or
// to the one that took the press while the button is held.
void SpanPiece::handOn(QMouseEvent* event)
{
    if (!whole)
        return;
    const QPointF inWindow = event->localPos() + offset;
    QWidget* target = pressed;
    if (!target) {
        target = whole->childAt(inWindow.toPoint());
        if (!target)
            target = whole;
    }
    if (event->type() == QEvent::MouseButtonPress)
        pressed = target;
    QMouseEvent handed(event->type(), target->mapFrom(whole, inWindow.toPoint()), inWindow,
        whole->mapToGlobal(inWindow.toPoint()), event->button(), event->buttons(),
        event->modifiers());
    QApplication::sendEvent(target, &handed);
    if (event->buttons() == Qt::NoButton)
        pressed = nullptr;
}
