#pragma once

#include "globalshortcuts.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMetaType>
#include <QVariantMap>

class QDBusArgument;

// One shortcut as the GlobalShortcuts portal passes it (D-Bus "(sa{sv})"): its id and what it
// says of it (description, preferred_trigger, trigger_description).
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;
Q_DECLARE_METATYPE(PortalShortcut)
Q_DECLARE_METATYPE(PortalShortcutList)
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts, through
// xdg-desktop-portal on the session bus), the way a Wayland session offers shortcuts: the X
// server of XWayland sees only the keys that go to X11 programs. One session holds every
// shortcut; each is asked for with its keys as the preferred trigger, and the desktop (KDE
// Plasma 5.27 and later, GNOME 48 and later) may let the user choose others. Answers come as
// the portal's Request::Response signals.
class PortalShortcuts : public GlobalShortcuts
{
    Q_OBJECT

public:
    explicit PortalShortcuts(const QDBusConnection& bus = QDBusConnection::sessionBus());

    void bind(const QVector<Request>& requests) override;

    // The XDG shortcuts text of keys ("CTRL+ALT+SHIFT+F9"), empty where it has none.
    static QString trigger(const KeyCombination& keys);

private slots:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBound(uint response, const QVariantMap& results);
    void shortcutActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
        const QVariantMap& options);
    void shortcutsChanged(const QDBusObjectPath& session, const PortalShortcutList& shortcuts);
    void sessionClosed(const QVariantMap& details);

private:
    void createSession();
    // Calls method of the portal's interface with a fresh handle_token in the options, which are
    // the last argument; the Response of its request goes to slot.
    void callWithRequest(const QString& method, QVariantList arguments, const char* slot);
    void takeTriggers(const PortalShortcutList& shortcuts, bool refuseMissing);
    void refuseAll(const QString& reason);

    QDBusConnection bus;
    QVector<Request> requests;
    QString session;
    int serial = 0;
};
