#include "noctavel.h"

#include "windowplacement.h"
#ifdef Q_OS_WIN
#include "dpichange.h"

#include <windows.h>
#endif

#include <QCloseEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QVBoxLayout>

Noctavel::Noctavel(bool adjustMode, const QRect& area, double opacity, QWidget* parent)
    : QDialog(parent)
    , adjustMode(adjustMode)
{
    WindowPlacement& placement = WindowPlacement::current();
    // Where the window system draws no window opacity, the overlay draws its translucent black
    // itself.
    if (!placement.drawsWindowOpacity())
        setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MouseTracking);
    placement.prepare(
        this, adjustMode ? WindowPlacement::Role::Overlay : WindowPlacement::Role::ClickThrough);
    setSizeGripEnabled(true);
    if (auto* grip = findChild<QSizeGrip*>())
        grip->installEventFilter(this);

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    panel = new QWidget(this);
    panel->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    setLayout(layout);

    setOpacity(opacity);
    placement.place(this, area);
}

void Noctavel::setOpacity(double opacity)
{
    if (WindowPlacement::current().drawsWindowOpacity()) {
        setWindowOpacity(opacity);
        if (panel->styleSheet().isEmpty())
            panel->setStyleSheet(panelStyle(1));
    } else {
        panel->setStyleSheet(panelStyle(qBound(0.0, opacity, 1.0)));
    }
}

// A black panel with a rounded border, red in adjust mode; drawn at alpha where the overlay
// draws its own opacity.
QString Noctavel::panelStyle(double alpha) const
{
    QColor border = adjustMode ? QColor(Qt::red) : QColor(Qt::darkCyan);
    QString background = QStringLiteral("black");
    if (alpha < 1) {
        border.setAlphaF(alpha);
        background = QStringLiteral("rgba(0,0,0,%1)").arg(qRound(alpha * 255));
    }
    const QString borderColour = alpha < 1 ? QStringLiteral("rgba(%1,%2,%3,%4)")
                                                 .arg(border.red())
                                                 .arg(border.green())
                                                 .arg(border.blue())
                                                 .arg(border.alpha())
                                           : border.name();
    return QStringLiteral("QWidget{border-color: %1;background-color: %2;"
                          "border-style: solid;border-width: %3px;border-radius: 6px;}")
        .arg(borderColour, background, QString::number(adjustMode ? 2 : 1));
}

void Noctavel::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    emit ResizeWidget(event->size());
}

void Noctavel::reject() { }

bool Noctavel::eventFilter(QObject* watched, QEvent* event)
{
    const bool leftButton
        = (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (leftButton)
        userResizing = event->type() == QEvent::MouseButtonPress;
    return QDialog::eventFilter(watched, event);
}

void Noctavel::closeEvent(QCloseEvent* event)
{
    event->ignore();
    emit closeRequested();
}
#ifdef Q_OS_WIN
bool Noctavel::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    dpichange::keepRectangle(eventType, message);
    // The size grip hands the resize to Windows, whose sizing loop takes the button's release.
    const UINT sizing
        = eventType == "windows_generic_MSG" ? static_cast<const MSG*>(message)->message : 0;
    if (sizing == WM_ENTERSIZEMOVE || sizing == WM_EXITSIZEMOVE)
        userResizing = sizing == WM_ENTERSIZEMOVE;
    return QDialog::nativeEvent(eventType, message, result);
}
#endif
