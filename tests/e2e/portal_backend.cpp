// A desktop's side of the GlobalShortcuts portal, as small as the documented interface allows:
// the backend (org.freedesktop.impl.portal.GlobalShortcuts) that the real xdg-desktop-portal
// hands a program's requests to, as KDE's and GNOME's do, on a private session bus.
//   portal_backend [--no-keys ID]...
// takes the name org.freedesktop.impl.portal.desktop.noctaveltest and prints "ready"; prints
// "bind ID PREFERRED_TRIGGER" for each shortcut a program binds, and binds each with its
// preferred trigger as its keys, but those named by --no-keys, which it keeps without keys, as a
// desktop does where the user gave them none. Then, one command a line on its standard input:
//   press ID     the shortcut's Activated and Deactivated, to the session that bound it
//   close        the session's Closed, as when the desktop's portal restarts
// and prints "done" after each.

#include "control/portalshortcuts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

class Session : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")

public slots:
    void Close() { }

signals:
    void Closed();
};

class Backend : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    explicit Backend(const QStringList& withoutKeys)
        : withoutKeys(withoutKeys)
    { }
    uint version() const { return 1; }

    void press(const QString& id)
    {
        emit Activated(sessionPath, id, 1, {});
        emit Deactivated(sessionPath, id, 2, {});
    }
    void close()
    {
        if (session)
            emit session->Closed();
    }

public slots:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& handle, const QString&,
        const QVariantMap&, QVariantMap&)
    {
        sessionPath = handle;
        delete session;
        session = new Session;
        QDBusConnection::sessionBus().registerObject(
            handle.path(), session, QDBusConnection::ExportAllContents);
        return 0;
    }

    uint BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath&,
        const PortalShortcutList& shortcuts, const QString&, const QVariantMap&,
        QVariantMap& results)
    {
        PortalShortcutList bound;
        for (const PortalShortcut& shortcut : shortcuts) {
            const QString preferred
                = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
            say(QStringLiteral("bind %1 %2").arg(shortcut.id, preferred));
            QVariantMap properties;
            properties.insert(QStringLiteral("description"),
                shortcut.properties.value(QStringLiteral("description")));
            properties.insert(QStringLiteral("trigger_description"),
                withoutKeys.contains(shortcut.id) ? QString() : preferred);
            bound.append({ shortcut.id, properties });
        }
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
        return 0;
    }

    uint ListShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, QVariantMap&) { return 0; }

signals:
    void Activated(const QDBusObjectPath& session_handle, const QString& shortcut_id,
        qulonglong timestamp, const QVariantMap& options);
    void Deactivated(const QDBusObjectPath& session_handle, const QString& shortcut_id,
        qulonglong timestamp, const QVariantMap& options);

private:
    QStringList withoutKeys;
    QDBusObjectPath sessionPath;
    Session* session = nullptr;
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    QStringList withoutKeys;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--no-keys"))
            withoutKeys << arguments.at(++i);
    }
    Backend backend(withoutKeys);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &backend,
            QDBusConnection::ExportAllContents)
        || !bus.registerService(
            QStringLiteral("org.freedesktop.impl.portal.desktop.noctaveltest"))) {
        say(QStringLiteral("cannot take the backend's name: ") + bus.lastError().message());
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream lines(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        const QString line = lines.readLine();
        if (line.isNull()) {
            QCoreApplication::quit();
            return;
        }
        if (line.startsWith(QLatin1String("press ")))
            backend.press(line.mid(6));
        else if (line == QLatin1String("close"))
            backend.close();
        say(QStringLiteral("done"));
    });
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "portal_backend.moc"
