/*
 * Follows two independent signs of a tray, the owner of an X selection and the registration of a
 * D-Bus service, and passes a change in either on as one signal. The watchers exist only from
 * start() on; before it both queries answer false. In a session without a bus the X half works
 * alone.
 */
#include "traywatch.h"
#include "windows/selectionwatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace {

const char* const statusNotifierWatcher = "org.kde.StatusNotifierWatcher";

} // namespace

struct TrayWatch::Watchers
{
    SelectionWatch xembed { "_NET_SYSTEM_TRAY_S" };
    std::unique_ptr<QDBusServiceWatcher> statusNotifier;
    bool statusNotifierPresent = false;
};

TrayWatch::TrayWatch(QObject* parent)
    : QObject(parent)
{ }

TrayWatch::~TrayWatch() = default;

void TrayWatch::start()
{
    // A second start() would throw away the running watchers and what they have learnt.
    if (watchers)
        return;
    watchers = std::make_unique<Watchers>();
    connect(&watchers->xembed, &SelectionWatch::ownedChanged, this, &TrayWatch::changed);
    watchers->xembed.start();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString service = QLatin1String(statusNotifierWatcher);
    watchers->statusNotifier = std::make_unique<QDBusServiceWatcher>(service, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    connect(watchers->statusNotifier.get(), &QDBusServiceWatcher::serviceRegistered, this, [this] {
        watchers->statusNotifierPresent = true;
        emit changed();
    });
    connect(
        watchers->statusNotifier.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            watchers->statusNotifierPresent = false;
            emit changed();
        });
    // The watcher tells only of changes, so a service that runs already has to be asked for once.
    watchers->statusNotifierPresent = bus.interface()->isServiceRegistered(service);
}

bool TrayWatch::isActive() const
{
    // The service's watcher counts even while the service is absent, since one may still register.
    return watchers && (watchers->xembed.isActive() || watchers->statusNotifier);
}

// From what this watch was told, not from Qt: Qt's own connection may learn of a tray that went
// away only after this one did.
bool TrayWatch::trayPresent() const
{
    return watchers && (watchers->xembed.owned() || watchers->statusNotifierPresent);
}
