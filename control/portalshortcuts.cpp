/*
 * Asks the desktop's portal for the shortcuts in a chain of asynchronous steps: bind() probes for
 * the interface, createSession() opens a session, sessionCreated() asks for the shortcuts in it
 * and shortcutsBound() reads what was granted. The two portal methods go through
 * callWithRequest(), because their results come in a later Response signal and not in the reply. A
 * failure at any step ends in refuseAll(), so each request gets an answer. The stored requests and
 * the session's path tie the steps together, and signals of other sessions are dropped by that
 * path.
 */
#include "portalshortcuts.h"

#include "xkeysym.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <algorithm>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

// The order of the fields is the order on the bus and must match the reading operator below.
// QtDBus also derives the type's D-Bus signature from what is written here.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalShortcuts::PortalShortcuts(const QDBusConnection& bus)
    : bus(bus)
{
    // QtDBus can neither send these types nor match them to a slot's parameters until they are
    // registered, so this comes before any call or connection.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
}

// Modifiers are written in a fixed order, whatever the order in the settings: Meta+Ctrl+F9 gives
// "CTRL+LOGO+F9". Without a name for the key there is no text at all, rather than modifiers alone.
QString PortalShortcuts::trigger(const KeyCombination& keys)
{
    const QString name = XKeysym::of(keys).name;
    if (name.isEmpty())
        return QString();
    QStringList parts;
    if (keys.modifiers & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (keys.modifiers & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (keys.modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (keys.modifiers & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    return (parts << name).join(QLatin1Char('+'));
}

void PortalShortcuts::bind(const QVector<Request>& asked)
{
    // Kept first, because refuseAll() and the later steps walk this list and not the argument.
    requests = asked;
    if (!bus.isConnected()) {
        refuseAll(QStringLiteral("there is no session bus to reach the desktop's portal on"));
        return;
    }
    // Older portals, and desktops without a backend for it (GNOME before 48), lack it.
    QDBusMessage get = QDBusMessage::createMethodCall(service, desktopPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Only whether the property can be read matters; the version number itself is not looked at.
    get << shortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<QDBusVariant> version = *call;
            if (version.isError())
                refuseAll(QStringLiteral("this desktop offers no global shortcuts (its "
                                         "GlobalShortcuts portal: %1)")
                              .arg(version.error().message()));
            else
                createSession();
        });
}

// The reply to the call brings just the path of a request object; the result follows as that
// object's Response signal. The last argument must be the options map, since it is taken off,
// given the token and put back. slot is kept in a lambda until the reply comes, so it must be a
// SLOT() literal and not a temporary string.
void PortalShortcuts::callWithRequest(
    const QString& method, QVariantList arguments, const char* slot)
{
    // The serial gives each call its own token, and so its own path; a repeated one would mix up
    // the answers of two calls.
    const QString token = QStringLiteral("noctavel_%1").arg(++serial);
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;
    // The request's path follows from the token: listened to before the call, so that no
    // answer comes before anyone listens.
    QString sender = bus.baseService().mid(1);
    // A bus name of ":1.42" loses its colon and becomes "1_42", so the first call listens on
    // /org/freedesktop/portal/desktop/request/1_42/noctavel_1.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = desktopPath + QStringLiteral("/request/") + sender + '/' + token;
    bus.connect(service, expected, requestInterface, QStringLiteral("Response"), this, slot);
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, desktopPath, shortcutsInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, expected, slot, method](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> handle = *pending;
            if (handle.isError()) {
                // A call that failed has no Response to wait for, so the connection made ahead of
                // it is taken back.
                bus.disconnect(
                    service, expected, requestInterface, QStringLiteral("Response"), this, slot);
                refuseAll(QStringLiteral("the desktop's portal refused %1: %2")
                              .arg(method, handle.error().message()));
            } else if (handle.value().path() != expected) {
                // A portal older than the handle tokens names the request itself.
                bus.disconnect(
                    service, expected, requestInterface, QStringLiteral("Response"), this, slot);
                bus.connect(service, handle.value().path(), requestInterface,
                    QStringLiteral("Response"), this, slot);
            }
        });
}

void PortalShortcuts::createSession()
{
    // These signals come from the portal's own object and not from the session's, so they can be
    // connected before a session exists; the slots compare the session they carry.
    bus.connect(service, desktopPath, shortcutsInterface, QStringLiteral("Activated"), this,
        SLOT(shortcutActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.connect(service, desktopPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
        SLOT(shortcutsChanged(QDBusObjectPath, PortalShortcutList)));
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("noctavel"));
    callWithRequest(
        QStringLiteral("CreateSession"), { options }, SLOT(sessionCreated(uint, QVariantMap)));
}

void PortalShortcuts::sessionCreated(uint response, const QVariantMap& results)
{
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The handle is taken either as an object path or as a plain string.
    session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                   : handle.toString();
    // The portal answers 0 for success, 1 when the user cancelled and 2 when it ended some other
    // way.
    if (response != 0 || session.isEmpty()) {
        refuseAll(QStringLiteral("the desktop's portal opened no session for it"));
        return;
    }
    // Closed is sent by the session object, whose path is known only from here on.
    bus.connect(service, session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Closed"), this, SLOT(sessionClosed(QVariantMap)));
    PortalShortcutList shortcuts;
    for (const Request& request : qAsConst(requests)) {
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), request.description);
        const QString preferred = trigger(request.keys);
        // A key without a portal name is still asked for, only without a preference, so that the
        // desktop can let the user choose its keys.
        if (!preferred.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), preferred);
        shortcuts.append({ request.id, properties });
    }
    // fromValue() keeps the D-Bus types, an object path and an array of structures. The options
    // map stands last, as callWithRequest() needs it.
    callWithRequest(QStringLiteral("BindShortcuts"),
        { QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(shortcuts), QString(),
            QVariantMap() },
        SLOT(shortcutsBound(uint, QVariantMap)));
}

void PortalShortcuts::shortcutsBound(uint response, const QVariantMap& results)
{
    if (response != 0) {
        refuseAll(response == 1 ? QStringLiteral("it was turned down in the desktop's dialog")
                                : QStringLiteral("the desktop's portal refused it"));
        return;
    }
    // The list sits inside a variant map, so QtDBus hands it over still packed as a QDBusArgument.
    // If it is absent, the list stays empty and every request is refused below.
    PortalShortcutList shortcuts;
    const QVariant bound = results.value(QStringLiteral("shortcuts"));
    if (bound.canConvert<QDBusArgument>())
        bound.value<QDBusArgument>() >> shortcuts;
    takeTriggers(shortcuts, true);
}

// Goes through our requests, so ids we never asked for are ignored. A request listed with keys is
// bound and one listed without keys is refused. One not listed is refused only with refuseMissing;
// otherwise nothing is emitted and it keeps its last state.
void PortalShortcuts::takeTriggers(const PortalShortcutList& shortcuts, bool refuseMissing)
{
    for (const Request& request : qAsConst(requests)) {
        const auto given = std::find_if(shortcuts.cbegin(), shortcuts.cend(),
            [&](const PortalShortcut& shortcut) { return shortcut.id == request.id; });
        const QString keys = given == shortcuts.cend()
            ? QString()
            : given->properties.value(QStringLiteral("trigger_description")).toString();
        // A shortcut the desktop keeps without keys does nothing until the user gives it some.
        if (!keys.isEmpty())
            emit bound(request.id, keys);
        else if (given != shortcuts.cend() || refuseMissing)
            emit refused(request.id,
                QStringLiteral("the desktop gave it no keys; its shortcut settings can"));
    }
}

void PortalShortcuts::shortcutActivated(
    const QDBusObjectPath& from, const QString& id, qulonglong, const QVariantMap&)
{
    if (from.path() == session)
        emit activated(id);
}

// The user chose other keys in the desktop's settings.
void PortalShortcuts::shortcutsChanged(
    const QDBusObjectPath& from, const PortalShortcutList& shortcuts)
{
    // A request left out of this list is not taken as lost, unlike in the answer to BindShortcuts.
    if (from.path() == session)
        takeTriggers(shortcuts, false);
}

void PortalShortcuts::sessionClosed(const QVariantMap&)
{
    // Cleared first, so that an activation still on its way no longer matches. Only another bind()
    // opens a new session.
    session.clear();
    refuseAll(QStringLiteral("the desktop's portal closed its session"));
}

// Covers shortcuts that were already bound too, since they all live in the one session.
void PortalShortcuts::refuseAll(const QString& reason)
{
    for (const Request& request : qAsConst(requests))
        emit refused(request.id, reason);
}
