#include "noctavel.h"

#ifdef Q_OS_WIN
#include "dpichange.h"
#endif

#include <QCloseEvent>
#include <QResizeEvent>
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

void Noctavel::closeEvent(QCloseEvent* event)
{
    event->ignore();
    emit closeRequested();
}
#ifdef Q_OS_WIN
bool Noctavel::nativeEvent(const QByteArray& eventType, void* message, long* result)
{
    dpichange::keepRectangle(eventType, message);
    return QDialog::nativeEvent(eventType, message, result);
}
#endif
