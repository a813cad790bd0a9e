#include "screenwatch.h"

#include <QGuiApplication>
#include <QScreen>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Long enough for a window manager to have moved its windows after the screens changed.
constexpr int settleMs = 250;

} // namespace

ScreenWatch::ScreenWatch(QObject* parent)
    : QObject(parent)
{
    quiet.setSingleShot(true);
    quiet.setInterval(settleMs);
    connect(&quiet, &QTimer::timeout, this, [this] {
        const bool changedScreens = screensChanged;
        screensChanged = false;
        emit settled(changedScreens);
    });

    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens)
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        screenChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenWatch::screenChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenWatch::screenChanged);
#ifdef Q_OS_WIN
    qApp->installNativeEventFilter(this);
#endif
}

void ScreenWatch::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenWatch::screenChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenWatch::screenChanged);
}

void ScreenWatch::screenChanged()
{
    screensChanged = true;
    quiet.start();
}

void ScreenWatch::windowMoved()
{
    quiet.start();
}

#ifdef Q_OS_WIN
// Windows' own notice that the displays changed, sent to every top-level window: the wait starts
// with it, also where Qt's screens show no change.
bool ScreenWatch::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType == "windows_generic_MSG"
        && static_cast<const MSG*>(message)->message == WM_DISPLAYCHANGE)
        screenChanged();
    return false;
}
#endif
