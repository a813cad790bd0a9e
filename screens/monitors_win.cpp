#include "monitorpresence.h"
#include "monitors.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <windows.h>

namespace {

// The display adapters attached to the desktop, with whether a monitor on each is on: when the
// last monitor goes, Windows keeps a placeholder display attached to the desktop, with no
// active monitor on it.
QVector<AttachedDisplay> attachedDisplays()
{
    QVector<AttachedDisplay> displays;
    DISPLAY_DEVICEW adapter {};
    adapter.cb = sizeof adapter;
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &adapter, 0); ++i) {
        AttachedDisplay display;
        display.attached = adapter.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
        DISPLAY_DEVICEW monitor {};
        monitor.cb = sizeof monitor;
        for (DWORD j = 0; EnumDisplayDevicesW(adapter.DeviceName, j, &monitor, 0); ++j)
            display.monitorOn = display.monitorOn || (monitor.StateFlags & DISPLAY_DEVICE_ACTIVE);
        displays << display;
    }
    return displays;
}

// WM_DISPLAYCHANGE, which Windows sends every top-level window once the displays changed.
class WindowsMonitors : public Monitors, public QAbstractNativeEventFilter
{
public:
    ~WindowsMonitors() override
    {
        if (started)
            qApp->removeNativeEventFilter(this);
    }

    void start() override
    {
        if (started)
            return;
        started = true;
        qApp->installNativeEventFilter(this);
        if (!anyConnected())
            emit changed();
    }

    bool anyConnected() const override
    {
        return !QGuiApplication::screens().isEmpty() && anyMonitorOn(attachedDisplays());
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType == "windows_generic_MSG"
            && static_cast<const MSG*>(message)->message == WM_DISPLAYCHANGE)
            emit changed();
        return false;
    }

private:
    bool started = false;
};

} // namespace

std::unique_ptr<Monitors> Monitors::create()
{
    return std::make_unique<WindowsMonitors>();
}
