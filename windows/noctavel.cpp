#include "noctavel.h"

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
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // On X11 a window manager that frames the overlay keeps taking the clicks on its frame,
    // whatever input shape the overlay has (openbox, xfwm4): unmanaged, nothing stands between
    // the overlay and the windows beneath it, and nothing moves it away from the bar. Other
    // platforms ignore the hint.
    if (!adjustMode)
        flags |= Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_MouseTracking);
    setSizeGripEnabled(true);
    if (auto* grip = findChild<QSizeGrip*>())
        grip->installEventFilter(this);

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    panel = new QWidget(this);
    panel->setContentsMargins(0, 0, 0, 0);
    const QColor border = adjustMode ? QColor(Qt::red) : QColor(Qt::darkCyan);
    const int borderWidth = adjustMode ? 2 : 1;
    panel->setStyleSheet(QStringLiteral("QWidget{border-color: %1;background-color: black;"
                                        "border-style: solid;border-width: %2px;"
                                        "border-radius: 6px;}")
                             .arg(border.name(), QString::number(borderWidth)));
    layout->addWidget(panel);
    setLayout(layout);

    setWindowOpacity(opacity);
    resize(area.size());
    move(area.topLeft());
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
