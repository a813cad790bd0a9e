// Global shortcuts under a Wayland session go through the desktop's GlobalShortcuts portal: the
// real xdg-desktop-portal on a private session bus, with a stand-in for the desktop's backend
// (portal_backend.cpp) behind it, as KDE Plasma's and GNOME's sit behind it. The program runs
// through X11 on a private X server, told by WAYLAND_DISPLAY that the session is a Wayland one.

#include "appprocess.h"
#include "inientries.h"
#include "requiredtools.h"
#include "xsession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

// Runs the program against a private session bus in four situations: a working portal, a shortcut
// left without keys, a session closed while the dimming is hidden, and no portal at all.
// DesktopPortal brings up the bus, then the backend, then the front end, and passes on the bus
// address that the program gets in its environment. Tests steer the backend by lines on its
// standard input and read its replies, then check the result in the program's windows, output or
// saved settings.
const char* const frontend = "/usr/libexec/xdg-desktop-portal";

// A session bus of its own, which starts nothing by itself: the portal is there only where the
// test starts it.
const char* const busConfig = R"(<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// UseIn has to match the XDG_CURRENT_DESKTOP given to the front end, or it would not choose this
// backend.
const char* const backendDescription = R"([portal]
DBusName=org.freedesktop.impl.portal.desktop.noctaveltest
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts
UseIn=noctaveltest
)";

// The bus, and on it the portal (the real front end and the stand-in backend) when asked for.
class DesktopPortal
{
public:
    // Stops the bus last, so the two processes that use it go first. One that ignores terminate()
    // for five seconds is killed.
    ~DesktopPortal()
    {
        for (QProcess* process : { &backend, &frontEnd, &bus }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
        // Qt keeps connections by name. Without this, the next test's connectToBus() would get
        // this bus's dead connection back instead of a new one.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-test"));
    }

    // Returns false with the reason in failure. Each stage waits for the one before: the bus must
    // have an address before the backend can connect, and the backend must be ready before the
    // front end looks for it.
    bool start(bool withPortal, const QStringList& backendArguments = {})
    {
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)
            || config.write(QString::fromLatin1(busConfig).arg(dir.path()).toUtf8()) <= 0)
            return fail(QStringLiteral("cannot write the bus's configuration"));
        config.close();
        bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        // canReadLine() comes first because the line may already be buffered, and then no further
        // data would arrive to wait for. The short waitForReadyRead() also lets QProcess take in
        // output without a running event loop.
        if (!bus.waitForStarted()
            || !XSession::waitFor([&] { return bus.canReadLine() || bus.waitForReadyRead(10); }))
            return fail(QStringLiteral("dbus-daemon gave no address"));
        address = QString::fromLatin1(bus.readLine().trimmed());
        if (!withPortal)
            return true;

        // setProcessEnvironment() takes a copy, so the variables added further down reach the
        // front end and not the backend.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        backend.setProcessEnvironment(env);
        backend.start(QStringLiteral(NOCTAVEL_PORTAL_BACKEND), backendArguments);
        if (readLine() != QLatin1String("ready"))
            return fail(QStringLiteral("the backend did not start"));

        // The description must be on disk before the front end starts, as that is when it looks
        // for backends.
        QDir().mkpath(dir.filePath(QStringLiteral("portals")));
        QFile description(dir.filePath(QStringLiteral("portals/noctaveltest.portal")));
        if (!description.open(QIODevice::WriteOnly) || description.write(backendDescription) <= 0)
            return fail(QStringLiteral("cannot describe the backend"));
        description.close();
        env.insert(
            QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), dir.filePath(QStringLiteral("portals")));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("noctaveltest"));
        frontEnd.setProcessEnvironment(env);
        frontEnd.setProcessChannelMode(QProcess::MergedChannels);
        frontEnd.start(QLatin1String(frontend), QStringList());
        QDBusConnection watcher
            = QDBusConnection::connectToBus(address, QStringLiteral("portal-test"));
        // A started process is not yet a usable portal: the program could call it before it owns
        // its name, so poll the bus until it does.
        if (!XSession::waitFor([&] {
                return watcher.interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.portal.Desktop"));
            }))
            return fail(QStringLiteral("xdg-desktop-portal did not take its name: ")
                + QString::fromLocal8Bit(frontEnd.readAll()));
        return true;
    }

    // The next line the backend prints.
    QString readLine()
    {
        // If no line comes in time this gives an empty string, which fails the callers'
        // comparisons.
        XSession::waitFor([&] { return backend.canReadLine() || backend.waitForReadyRead(10); });
        return QString::fromLatin1(backend.readLine()).trimmed();
    }
    // Has the backend carry out a command, and waits until it has.
    bool command(const QByteArray& line)
    {
        // The reply must be the very next line. Unread output, such as the lines about bound
        // shortcuts, would be taken for it and make this return false, so tests read those lines
        // first.
        backend.write(line + '\n');
        return backend.waitForBytesWritten() && readLine() == QLatin1String("done");
    }

    QString address;
    QString failure;

private:
    // Always false, so that start() can record the reason and return in one statement.
    bool fail(const QString& why)
    {
        failure = why;
        return false;
    }

    // Declared before the processes and so destroyed after them: it holds the bus's socket and
    // configuration.
    QTemporaryDir dir;
    QProcess bus;
    QProcess frontEnd;
    QProcess backend;
};

// The region 400,200 600x400 that start() writes, split in two: the bar takes the top 22 lines,
// the overlay starts at 200 + 22 = 222 and is 400 - 22 = 378 high.
const QRect barArea(400, 200, 600, 22);
const QRect overlayArea(400, 222, 600, 378);

} // namespace

class TestE2ePortal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shortcutsThroughThePortal();
    void shortcutTheDesktopGaveNoKeys();
    void sessionClosedWhileHiddenShowsTheDimming();
    void withoutThePortal();

private:
    // The program under a Wayland session whose portal is on portal's bus.
    bool start(AppProcess& app, const DesktopPortal& portal);
    // Both windows must exist before their geometry means anything.
    bool shownAsBefore(const AppProcess& app) const
    {
        return app.bar() && app.overlay() && app.barGeometry() == barArea
            && app.overlayGeometry() == overlayArea;
    }
    XWindow shortcutNotice(const AppProcess& app) const;

    std::unique_ptr<XSession> x;
};

void TestE2ePortal::initTestCase()
{
    REQUIRE_TOOLS(QStringLiteral("dbus-daemon"));
    // The front end lies outside the usual search path, so it is looked for by its full path.
    QVERIFY2(QFile::exists(QLatin1String(frontend)),
        "missing: /usr/libexec/xdg-desktop-portal (package xdg-desktop-portal)");
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

bool TestE2ePortal::start(AppProcess& app, const DesktopPortal& portal)
{
    // Environment and settings have to be in place before app.start(), since the program is
    // launched with them.
    app.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), portal.address);
    // No Wayland compositor runs: the program only learns the session is a Wayland one.
    app.environment().insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-none"));
    app.writeIni(regionIni(400, 200, 600, 400, false, "opacity=0.5\n"));
    return app.start();
}

// Finds the notice by its role among the windows of the program's process; 0 means none is shown.
XWindow TestE2ePortal::shortcutNotice(const AppProcess& app) const
{
    for (XWindow window : x->windowsOf(app.pid())) {
        if (x->role(window) == QLatin1String("shortcut-notice"))
            return window;
    }
    return 0;
}

void TestE2ePortal::shortcutsThroughThePortal()
{
    DesktopPortal portal;
    QVERIFY2(portal.start(true), qPrintable(portal.failure));
    AppProcess app(*x);
    QVERIFY2(start(app, portal), qPrintable(app.failure()));

    // Each with its keys as the preferred trigger, in the XDG shortcuts' spelling.
    QStringList bound;
    // Reading the four lines also clears the way for command(), which expects "done" next.
    for (int i = 0; i < 4; ++i)
        bound << portal.readLine();
    QCOMPARE(bound,
        QStringList({ "bind toggle CTRL+ALT+SHIFT+F9", "bind opacityUp CTRL+ALT+SHIFT+F11",
            "bind opacityDown CTRL+ALT+SHIFT+F10", "bind mode CTRL+ALT+SHIFT+F12" }));

    QVERIFY(portal.command("press opacityUp"));
    // One step up from the 0.5 in the settings.
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.55); }));
    QVERIFY(portal.command("press toggle"));
    QVERIFY(XSession::waitFor([&] { return !app.bar() && !app.overlay(); }));
    QVERIFY(portal.command("press toggle"));
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    // The mode switch replaces the overlay, so a changed window id shows that it has happened.
    const XWindow fixedOverlay = app.overlay();
    QVERIFY(portal.command("press mode"));
    QVERIFY(XSession::waitFor([&] { return app.overlay() && app.overlay() != fixedOverlay; }));
    QVERIFY(portal.command("press opacityDown"));
    // Down from 0.55, which also shows that the new overlay kept the opacity set before the
    // switch.
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.5); }));

    // No grab on the X server besides: its keys do nothing.
    x->pressKeys({ QStringLiteral("Shift_L") });
    // F11 is the key asked for opacityUp; a grab on it would raise the opacity to 0.55.
    x->pressKeys({ QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("Shift_L"),
        QStringLiteral("F11") });
    // Waiting for "still 0.5" would succeed at once, so let the program handle the keys first.
    QVERIFY(app.catchUp());
    QVERIFY(app.overlayAtOpacity(0.5));
    QVERIFY(!shortcutNotice(app));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    // It started as false, and the single mode switch turned it to true.
    QCOMPARE(iniEntriesOfFile(app.iniPath()).value("resizeImpossible"), QStringLiteral("true"));
}

void TestE2ePortal::shortcutTheDesktopGaveNoKeys()
{
    DesktopPortal portal;
    QVERIFY2(portal.start(true, { "--no-keys", "toggle" }), qPrintable(portal.failure));
    AppProcess app(*x);
    QVERIFY2(start(app, portal), qPrintable(app.failure()));
    // The backend still prints four lines, with the toggle's among them, and they must be read
    // before the first command.
    for (int i = 0; i < 4; ++i)
        portal.readLine();
    QVERIFY(XSession::waitFor([&] { return shortcutNotice(app) != 0; }));
    // The others work; without a tray and keys of its own, the toggle hides nothing.
    QVERIFY(portal.command("press opacityUp"));
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.55); }));
    QVERIFY(portal.command("press toggle"));
    // The windows are there already, so only a program that has caught up can show that the toggle
    // left them alone.
    QVERIFY(app.catchUp());
    QVERIFY(app.bar() && app.overlay());
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QVERIFY2(app.output().contains("toggle under [shortcuts] (show or hide the dimming)")
            && app.output().contains("the desktop gave it no keys"),
        qPrintable(app.output()));
}

void TestE2ePortal::sessionClosedWhileHiddenShowsTheDimming()
{
    DesktopPortal portal;
    QVERIFY2(portal.start(true), qPrintable(portal.failure));
    AppProcess app(*x);
    QVERIFY2(start(app, portal), qPrintable(app.failure()));
    for (int i = 0; i < 4; ++i)
        portal.readLine();
    QVERIFY(portal.command("press toggle"));
    QVERIFY(XSession::waitFor([&] { return !app.bar() && !app.overlay(); }));
    // Nothing could show it again.
    QVERIFY(portal.command("close"));
    // The same windows must return at the same places without another key press.
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    QVERIFY(XSession::waitFor([&] { return shortcutNotice(app) != 0; }));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QVERIFY2(app.output().contains("closed its session"), qPrintable(app.output()));
}

void TestE2ePortal::withoutThePortal()
{
    DesktopPortal portal;
    // Only the bus runs. It starts no services, so nothing answers to the portal's name.
    QVERIFY2(portal.start(false), qPrintable(portal.failure));
    AppProcess app(*x);
    QVERIFY2(start(app, portal), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return shortcutNotice(app) != 0; }));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const QString output = app.output();
    // One message for each of the four shortcuts, but a single summary for them all.
    QCOMPARE(output.count("offers no global shortcuts"), 4);
    QCOMPARE(output.count("Not every shortcut"), 1);
}

QTEST_GUILESS_MAIN(TestE2ePortal)
#include "tst_e2e_portal.moc"
