#include "screenwatch.h"

#include "regionfit.h"

#include <QGuiApplication>
#include <QScreen>

#ifdef Q_OS_WIN
#include <functional>
#include <windows.h>
#endif

namespace {

// Long enough for a window manager to have moved its windows after the screens changed.
constexpr int settleMs = 250;

#ifdef Q_OS_WIN
// Windows' own notice that the displays changed, sent to every top-level window: the wait starts
// with it, also where Qt's screens show no change.
class DisplayChangeFilter : public QAbstractNativeEventFilter
{
public:
    explicit DisplayChangeFilter(std::function<void()> changed)
        : changed(std::move(changed))
    { }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType == "windows_generic_MSG"
            && static_cast<const MSG*>(message)->message == WM_DISPLAYCHANGE)
            changed();
        return false;
    }

private:
    std::function<void()> changed;
};
#endif

} // namespace

ScreenWatch::ScreenWatch(QObject* parent)
    : QObject(parent)
    , screens(screenGeometries())
{
    quiet.setSingleShot(true);
    quiet.setInterval(settleMs);
    connect(&quiet, &QTimer::timeout, this, [this] {
        const bool changedScreens = screensChanged;
        screensChanged = false;
        emit settled(changedScreens);
        screens = screenGeometries();
    });

    const QList<QScreen*> present = QGuiApplication::screens();
    for (QScreen* screen : present)
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        screenChanged();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenWatch::screenChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ScreenWatch::screenChanged);
#ifdef Q_OS_WIN
    displayChanges = std::make_unique<DisplayChangeFilter>([this] { screenChanged(); });
    qApp->installNativeEventFilter(displayChanges.get());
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
