#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// Whether a client owns the X selection <prefix><screen number> on the display Qt uses, and when
// that changes, on a connection of its own: a compositor owns _NET_WM_CM_S0, a tray
// _NET_SYSTEM_TRAY_S0. The X server tells of every change of the owner (XFixes), so nothing is
// polled. Inactive where there is no X display.
class SelectionWatch : public QObject
{
    Q_OBJECT

public:
    explicit SelectionWatch(const QByteArray& prefix, QObject* parent = nullptr);
    ~SelectionWatch() override;

    // Connects and reads the owner; false where there is no X display to watch.
    bool start();
    bool isActive() const { return connection != nullptr; }
    bool owned() const { return isOwned; }

signals:
    void ownedChanged(bool owned);

private:
    void readEvents();
    void stop();

    QByteArray prefix;
    xcb_connection_t* connection = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    uint8_t selectionNotify = 0;
    bool isOwned = false;
};
