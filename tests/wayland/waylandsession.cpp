/*
 * Runs a headless compositor with XWayland for a test and gives the test its outputs, a client
 * environment, a pointer and screenshots. The constructor picks one start function per compositor;
 * each has to set socketPath and xName, which clients and helper tools rely on, before the pointer
 * is connected. areas and switchedOn describe the outputs by index and must follow what the
 * compositor really has, because the layout, absolute pointer motion and the check of KWin's
 * outputs are derived from them. Failures come back as false or an empty result, usually with the
 * reason in error.
 */
#include "waylandsession.h"

#include "remotedesktopinput.h"
#include "requiredtools.h"
#include "unprivileged.h"
#include "waylandinput.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Where no window lies, so that a test sees whether one of its own is missing.
const char* const backgroundColour = "#406080";

QString sizeText(const QSize& size)
{
    // 1280 by 720 becomes 1280x720, the form used for sway's resolution, grim's area and mutter's
    // virtual monitors, and compared with KWin's report.
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Reads exactly size bytes from fd, for at most timeoutMs.
QByteArray readExactly(int fd, qint64 size, int timeoutMs)
{
    QByteArray data;
    data.reserve(int(size));
    char chunk[65536];
    while (data.size() < size) {
        pollfd readable { fd, POLLIN, 0 };
        // Each wait gets the full timeoutMs, so a writer that keeps sending in small pieces can
        // take longer in total. On a timeout or error the loop ends with what has arrived, and the
        // caller has to compare the size.
        if (poll(&readable, 1, timeoutMs) <= 0)
            break;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // Zero means that the write end is closed and nothing more will come.
        if (got <= 0)
            break;
        data.append(chunk, int(got));
    }
    return data;
}

} // namespace

WaylandSession::Compositor WaylandSession::fromEnvironment()
{
    // The names are compared with case; an unset variable or another name selects sway.
    const QString named = qEnvironmentVariable("NOCTAVEL_WAYLAND_COMPOSITOR");
    if (named == QLatin1String("kwin"))
        return Compositor::KWin;
    if (named == QLatin1String("mutter"))
        return Compositor::Mutter;
    if (named == QLatin1String("weston"))
        return Compositor::Weston;
    return Compositor::Sway;
}

WaylandSession::WaylandSession(Compositor compositor, int outputs, QSize size)
    : kind(compositor)
{
    if (!runtimeDir.isValid()) {
        error = QStringLiteral("cannot make a runtime directory");
        return;
    }
    compositorProcess.setProcessChannelMode(QProcess::MergedChannels);
    // The output goes to a file, so the compositor cannot block on a full pipe that nobody drains,
    // and waitForLog() and the error text below can read it at any time.
    compositorProcess.setStandardOutputFile(runtimeDir.filePath(QStringLiteral("compositor.log")));
    // sway makes all but its first output once it runs.
    for (int i = 0; i < (kind == Compositor::Sway ? 1 : outputs); ++i) {
        // The outputs lie side by side: at 1280x720 the second starts at 1280,0 and the third at
        // 2560,0. The start functions below rely on the compositor having the same arrangement.
        areas << QRect(QPoint(i * size.width(), 0), size);
        switchedOn << true;
    }
    bool started = false;
    switch (kind) {
    case Compositor::Sway:
        started = startSway(outputs, size);
        break;
    case Compositor::KWin:
        started = startKWin(outputs, size);
        break;
    case Compositor::Mutter:
        started = startMutter(outputs, size);
        break;
    case Compositor::Weston:
        started = startWeston(outputs, size);
        break;
    }
    if (!started) {
        const QString log = runtimeDir.filePath(QStringLiteral("compositor.log"));
        QFile file(log);
        // The start function has already put its reason in error; the last 2000 bytes of the log
        // are added to it.
        if (file.open(QIODevice::ReadOnly))
            error += QStringLiteral("; its log ends: ")
                + QString::fromLocal8Bit(file.readAll().right(2000));
        return;
    }
    // Where canInject() is false the session is ready without a pointer; otherwise a failed
    // pointer connection leaves it not ready.
    ready = !canInject() || connectInput();
}

WaylandSession::~WaylandSession()
{
    // Users go before what they use: first the pointer connections, then the compositor, and last
    // the bus that KWin and mutter were started with.
    input.reset();
    remoteDesktop.reset();
    compositorProcess.stop();
    bus.stop();
}

QString WaylandSession::name() const
{
    switch (kind) {
    case Compositor::Sway:
        return QStringLiteral("sway");
    case Compositor::KWin:
        return QStringLiteral("KWin");
    case Compositor::Mutter:
        return QStringLiteral("mutter");
    case Compositor::Weston:
        return QStringLiteral("weston");
    }
    // The switch returns for each compositor it lists, so this covers only a value outside them.
    return QString();
}

QProcessEnvironment WaylandSession::clientEnvironment(const QString& clientRuntimeDir) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // libwayland takes an absolute path here as it is and does not look in XDG_RUNTIME_DIR. That
    // is why a client can have a runtime directory of its own and still reach this compositor.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientRuntimeDir);
    // Without an XWayland name the variable is removed; an inherited one would lead the client to
    // the X server of the desktop the tests run in.
    if (!xName.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), xName);
    else
        env.remove(QStringLiteral("DISPLAY"));
    // mutter's XWayland admits only who has its cookie.
    const QStringList cookies
        = QDir(runtimeDir.path())
              .entryList({ QStringLiteral(".mutter-Xwaylandauth.*") }, QDir::Files | QDir::Hidden);
    // A cookie file inherited from the surrounding desktop does not belong to this XWayland, so it
    // is replaced or removed.
    if (!cookies.isEmpty())
        env.insert(QStringLiteral("XAUTHORITY"), runtimeDir.filePath(cookies.first()));
    else
        env.remove(QStringLiteral("XAUTHORITY"));
    // Inherited values would choose the client's platform for it, describe the wrong desktop or
    // connect it to the surrounding session's bus.
    for (const char* name : { "QT_QPA_PLATFORM", "QT_WAYLAND_SHELL_INTEGRATION", "XDG_SESSION_TYPE",
             "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS" })
        env.remove(QLatin1String(name));
    return env;
}

bool WaylandSession::startCompositor(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& env, bool unprivileged)
{
    // Success means only that the process runs, not that it accepts clients yet. The start
    // functions therefore wait for XWayland's display name afterwards.
    compositorProcess.setProcessEnvironment(env);
    if (unprivileged)
        startUnprivileged(compositorProcess, program, arguments);
    else
        compositorProcess.start(program, arguments);
    if (!compositorProcess.waitForStarted(10000)) {
        error = program + QStringLiteral(" does not start: ") + compositorProcess.errorString();
        return false;
    }
    return true;
}

// The compositor's own environment: nothing of the session the tests run in.
static QProcessEnvironment compositorEnvironment(const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a display of the surrounding session in its environment, a compositor could open as a
    // window there instead of running on its own.
    for (const char* name : { "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
             "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP" })
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // A home in the temporary directory keeps the user's own configuration files from being read.
    env.insert(QStringLiteral("HOME"), runtime);
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return env;
}

// sway refuses to run as root: as root, the tests run it as nobody, in a runtime directory
// nobody owns; its socket stays reachable for root's clients.
bool WaylandSession::startSway(int outputs, QSize size)
{
    // missingTools() answers with text, and empty text lets the start go on.
    error
        = missingTools({ QStringLiteral("sway"), QStringLiteral("swaymsg"), QStringLiteral("grim"),
            QStringLiteral("Xwayland"), QStringLiteral("setpriv"), QStringLiteral("xhost") });
    if (!error.isEmpty())
        return false;
    const QString runtime = runtimeDir.path();
    // XWayland is forced to start at once instead of at the first X client. The shell line admits
    // root before it writes the display's name, so the name's arrival also means that xhost has
    // run. The name is written to xdisplay.new and then moved, so waitForFile() cannot read it
    // half written.
    const QByteArray config
        = QStringLiteral("xwayland force\n"
                         "default_border none\n"
                         "output HEADLESS-1 resolution %1 position 0 0 bg %2 solid_color\n"
                         // XWayland admits only sway's own user; root's clients too, where
                         // the tests run as root.
                         "exec sh -c 'xhost +si:localuser:root >/dev/null; "
                         "echo \"$DISPLAY\" > \"$XDG_RUNTIME_DIR/xdisplay.new\" && "
                         "mv \"$XDG_RUNTIME_DIR/xdisplay.new\" \"$XDG_RUNTIME_DIR/xdisplay\"'\n")
              .arg(sizeText(size), QLatin1String(backgroundColour))
              .toUtf8();
    QFile file(runtimeDir.filePath(QStringLiteral("sway.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        error = QStringLiteral("cannot write sway's configuration");
        return false;
    }
    // Closing writes out what is still buffered before sway reads the file.
    file.close();
    // This has to come before the start, because sway creates its sockets and the xdisplay file in
    // this directory.
    if (!handToUnprivilegedUser(runtime)) {
        error = QStringLiteral("cannot hand %1 to nobody").arg(runtime);
        return false;
    }
    QProcessEnvironment env = compositorEnvironment(runtime);
    // The three settings let sway run on a machine without a screen, input devices or a GPU:
    // outputs exist in memory only, missing devices are accepted, and pixman draws in software.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    if (!startCompositor(
            QStringLiteral("sway"), { QStringLiteral("-c"), file.fileName() }, env, true))
        return false;
    // The display's name doubles as the sign that sway is up and has carried out its
    // configuration.
    xName = waitForFile(runtimeDir.filePath(QStringLiteral("xdisplay")));
    if (xName.isEmpty()) {
        error = QStringLiteral("sway did not start XWayland");
        return false;
    }
    // sway takes the first free name from wayland-1 on, and in a new runtime directory that is
    // wayland-1 itself.
    socketPath = runtimeDir.filePath(QStringLiteral("wayland-1"));
    // Output 0 is HEADLESS-1, already placed by the configuration. setOutput() creates the others
    // and enters them in areas.
    for (int i = 1; i < outputs; ++i) {
        if (!setOutput(i, QRect(QPoint(i * size.width(), 0), size)))
            return false;
    }
    return true;
}

bool WaylandSession::startBus()
{
    error = missingTools({ QStringLiteral("dbus-daemon") });
    if (!error.isEmpty())
        return false;
    // Services that the bus starts inherit its environment, so it must not carry the surrounding
    // desktop's either.
    bus.setProcessEnvironment(compositorEnvironment(runtimeDir.path()));
    // Without forking the daemon stays this object's child and can be stopped with it. The 1 in
    // the last argument is the descriptor, standard output, on which it prints its address.
    bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"),
            QStringLiteral("--print-address=1") });
    QByteArray said;
    if (bus.waitForStarted(10000)) {
        // The address is complete at the newline, which may come in a later read than the first
        // part. A daemon that ends early stops the wait as well.
        XSession::waitFor([&] {
            bus.waitForReadyRead(50);
            said += bus.readAllStandardOutput();
            return said.contains('\n') || bus.state() != QProcess::Running;
        });
    }
    busAddress = QString::fromLocal8Bit(said.trimmed());
    if (busAddress.isEmpty()) {
        error = QStringLiteral("the session bus did not start");
        return false;
    }
    return true;
}

// Debian's kwin_wayland carries file capabilities, which a container may refuse to grant:
// a plain copy runs without them.
bool WaylandSession::startKWin(int outputs, QSize size)
{
    error = missingTools({ QStringLiteral("kwin_wayland"), QStringLiteral("Xwayland"),
        QStringLiteral("kscreen-doctor"), QStringLiteral("dbus-update-activation-environment") });
    // The bus has to run before KWin, whose environment names its address.
    if (!error.isEmpty() || !startBus())
        return false;
    const QString copy = runtimeDir.filePath(QStringLiteral("kwin_wayland"));
    // QFile::copy() does not search PATH, so the full path is looked up first.
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), copy)) {
        error = QStringLiteral("cannot copy kwin_wayland");
        return false;
    }
    const QString runtime = runtimeDir.path();
    QProcessEnvironment env = compositorEnvironment(runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    // Its screenshots and its fake input for any client; screenshots need OpenGL compositing,
    // here on Mesa's software renderer.
    env.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    env.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("O2"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // A name chosen here makes the socket's path known without searching for it.
    const QString socketName = QStringLiteral("noctavel-kwin");
    const QString marker = runtimeDir.filePath(QStringLiteral("xdisplay"));
    if (!startCompositor(copy,
            { QStringLiteral("--virtual"), QStringLiteral("--xwayland"), QStringLiteral("--socket"),
                socketName, QStringLiteral("--width"), QString::number(size.width()),
                QStringLiteral("--height"), QString::number(size.height()),
                QStringLiteral("--output-count"), QString::number(outputs),
                // KWin starts the session's programs in sessions of their own: this one ends once
                // it has said where XWayland is, and KWin goes on.
                QStringLiteral("sh -c 'echo $DISPLAY > %1.new && mv %1.new %1'").arg(marker) },
            env, false))
        return false;
    // The command passed to KWin above writes this file, again by a move, so that a name found
    // here is complete.
    xName = waitForFile(marker);
    if (xName.isEmpty()) {
        error = QStringLiteral("KWin did not start XWayland");
        return false;
    }
    socketPath = runtimeDir.filePath(socketName);
    // KWin's output settings start KScreen's backend on the bus, which connects to the
    // compositor the bus's environment names; without one it ends at once.
    QProcess update;
    // The tool finds the bus through the address that env already holds. The assignments in its
    // arguments are what the bus then hands to the services it starts.
    QProcessEnvironment updateEnv = env;
    updateEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath);
    update.setProcessEnvironment(updateEnv);
    update.start(QStringLiteral("dbus-update-activation-environment"),
        { QStringLiteral("QT_QPA_PLATFORM=wayland"),
            QStringLiteral("WAYLAND_DISPLAY=") + socketPath,
            QStringLiteral("XDG_RUNTIME_DIR=") + runtime });
    // The wait keeps kscreen-doctor from being used before the bus has the new values.
    if (!update.waitForFinished(10000) || update.exitCode() != 0) {
        error = QStringLiteral("dbus-update-activation-environment failed");
        return false;
    }
    return true;
}

bool WaylandSession::startMutter(int outputs, QSize size)
{
    error = missingTools({ QStringLiteral("mutter"), QStringLiteral("Xwayland") });
    if (!error.isEmpty() || !startBus())
        return false;
    QProcessEnvironment env = compositorEnvironment(runtimeDir.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    const QString socketName = QStringLiteral("noctavel-mutter");
    QStringList arguments { QStringLiteral("--wayland"), QStringLiteral("--headless") };
    arguments << QStringLiteral("--wayland-display") << socketName;
    // The option is repeated once per output; two outputs of 1280x720 give two --virtual-monitor
    // 1280x720 pairs.
    for (int i = 0; i < outputs; ++i)
        arguments << QStringLiteral("--virtual-monitor") << sizeText(size);
    if (!startCompositor(QStringLiteral("mutter"), arguments, env, false))
        return false;
    // The captured group is the bare name: from "Using public X11 display :1" it keeps ":1", ready
    // to be used as DISPLAY.
    xName = waitForLog(QRegularExpression(QStringLiteral("Using public X11 display (:\\d+)")));
    if (xName.isEmpty()) {
        error = QStringLiteral("mutter did not start XWayland");
        return false;
    }
    socketPath = runtimeDir.filePath(socketName);
    return true;
}

bool WaylandSession::startWeston(int outputs, QSize size)
{
    error = missingTools({ QStringLiteral("weston"), QStringLiteral("Xwayland") });
    if (!error.isEmpty())
        return false;
    // areas was filled for the requested number before this point, so another count is refused
    // instead of leaving entries without an output.
    if (outputs != 1) {
        error = QStringLiteral("the tests run weston with one output");
        return false;
    }
    // The pointer plus one skips the '#', so #406080 becomes 0xff406080, the same colour with full
    // opacity in front. An idle time of 0 keeps weston from blanking the screen during a long
    // test.
    const QByteArray config = "[core]\nxwayland=true\nidle-time=0\n[shell]\nbackground-color=0xff"
        + QByteArray(backgroundColour + 1) + "\npanel-position=none\n";
    QFile file(runtimeDir.filePath(QStringLiteral("weston.ini")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size()) {
        error = QStringLiteral("cannot write weston's configuration");
        return false;
    }
    file.close();
    const QString socketName = QStringLiteral("noctavel-weston");
    if (!startCompositor(QStringLiteral("weston"),
            { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
                QStringLiteral("--socket=") + socketName,
                QStringLiteral("--width=") + QString::number(size.width()),
                QStringLiteral("--height=") + QString::number(size.height()),
                QStringLiteral("--config=") + file.fileName() },
            compositorEnvironment(runtimeDir.path()), false))
        return false;
    // As with mutter, the name comes from the log, which weston's output goes to.
    xName = waitForLog(QRegularExpression(QStringLiteral("xserver listening on display (:\\d+)")));
    if (xName.isEmpty()) {
        error = QStringLiteral("weston did not start XWayland");
        return false;
    }
    // The same name was given with --socket, and the socket lies in the runtime directory set by
    // compositorEnvironment().
    socketPath = runtimeDir.filePath(socketName);
    return true;
}

QString WaylandSession::waitForFile(const QString& path, int timeoutMs)
{
    QString text;
    XSession::waitFor(
        [&] {
            // The file is opened anew at each try, since it may not exist yet. An empty file
            // counts as not written.
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                text = QString::fromLocal8Bit(file.readAll().trimmed());
            // A compositor that has ended will not write the file, so waiting for the timeout
            // would only delay the error. The caller then gets an empty string.
            return !text.isEmpty() || compositorProcess.state() != QProcess::Running;
        },
        timeoutMs);
    return text;
}

QString WaylandSession::waitForLog(const QRegularExpression& line, int timeoutMs)
{
    QString found;
    XSession::waitFor(
        [&] {
            QFile file(runtimeDir.filePath(QStringLiteral("compositor.log")));
            // The whole log is read again each time, so a line printed before the call is found
            // too. Without a match captured(1) is empty and the wait goes on.
            if (file.open(QIODevice::ReadOnly))
                found = line.match(QString::fromLocal8Bit(file.readAll())).captured(1);
            return !found.isEmpty() || compositorProcess.state() != QProcess::Running;
        },
        timeoutMs);
    return found;
}

bool WaylandSession::connectInput()
{
    // mutter's pointer is reached over the session bus instead of a Wayland protocol. Whether
    // remoteDesktop is set later decides which of the two the pointer functions use.
    if (kind == Compositor::Mutter) {
        remoteDesktop = std::make_unique<RemoteDesktopInput>(busAddress);
        if (!remoteDesktop->isReady()) {
            error = remoteDesktop->failure();
            return false;
        }
        return true;
    }
    // Both arguments must be final here: the socket is connected to at once, and the layout scales
    // absolute motion until setLayout() replaces it.
    input = std::make_unique<WaylandInput>(socketPath, layout());
    if (!input->isReady()) {
        error = input->failure();
        return false;
    }
    return true;
}

QVector<QRect> WaylandSession::outputs() const
{
    QVector<QRect> on;
    for (int i = 0; i < areas.size(); ++i) {
        // Outputs that are off are left out, so positions in the result are not output indexes:
        // with output 0 off, output 1 comes first.
        if (switchedOn.at(i))
            on << areas.at(i);
    }
    return on;
}

QRect WaylandSession::layout() const
{
    QRect all;
    // Uniting with a null rectangle gives the other one. Two outputs of 1280x720 side by side make
    // 0,0 2560x720, and with none switched on the result stays null.
    for (const QRect& area : outputs())
        all |= area;
    return all;
}

QString WaylandSession::swaySocket() const
{
    // Sockets are not regular files; QDir lists them only with the System filter. The process
    // number in the name is not known here, hence the pattern.
    const QStringList sockets
        = QDir(runtimeDir.path())
              .entryList({ QStringLiteral("sway-ipc.*.sock") }, QDir::System | QDir::Files);
    return sockets.isEmpty() ? QString() : runtimeDir.filePath(sockets.first());
}

static bool run(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& env, QString* output, QString& error)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot start, takes longer than 30 seconds, crashes or exits with another
    // code than 0 counts as failed.
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    // What the program said is handed out on failure as well. error is written only then, so a
    // success leaves an earlier reason in place.
    const QString said = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = said;
    if (!ok)
        error = QStringLiteral("%1 %2: %3")
                    .arg(program, arguments.join(QLatin1Char(' ')), said.trimmed().left(500));
    return ok;
}

bool WaylandSession::swaymsg(const QStringList& arguments, QString* output)
{
    // The socket is named explicitly, because the tests' own environment does not point to this
    // sway.
    return run(QStringLiteral("swaymsg"),
        QStringList { QStringLiteral("-s"), swaySocket() } + arguments,
        QProcessEnvironment::systemEnvironment(), output, error);
}

bool WaylandSession::kscreenDoctor(const QStringList& arguments, QString* output)
{
    // The tool needs the bus, where KScreen's backend runs, and this compositor's socket; the rest
    // of the surrounding desktop is kept away from it.
    QProcessEnvironment env = compositorEnvironment(runtimeDir.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return run(QStringLiteral("kscreen-doctor"), arguments, env, output, error);
}

bool WaylandSession::setOutput(int index, const QRect& area)
{
    // The index counts from 0 and must not be negative. Under sway an index beyond the known
    // outputs creates the ones up to it; under KWin it is an error.
    if (kind == Compositor::Sway) {
        // sway's headless outputs are made, in order, and never go.
        while (areas.size() <= index) {
            // With one output known, index 2 runs this twice and makes HEADLESS-2 and HEADLESS-3.
            if (!swaymsg({ QStringLiteral("create_output") }))
                return false;
            // The new entry is empty and off, so outputs() and layout() pass over it until it has
            // been placed.
            areas << QRect();
            switchedOn << false;
        }
        // sway counts its outputs from 1, so index 0 is HEADLESS-1.
        const QString output = QStringLiteral("HEADLESS-%1").arg(index + 1);
        if (!swaymsg({ QStringLiteral("output"), output, QStringLiteral("resolution"),
                sizeText(area.size()), QStringLiteral("position"), QString::number(area.x()),
                QString::number(area.y()), QStringLiteral("bg"), QLatin1String(backgroundColour),
                QStringLiteral("solid_color") }))
            return false;
        QStringList reported;
        // An accepted command is not taken as proof: the outputs are asked for until the wanted
        // one is reported in place, so a test does not go on with the old arrangement.
        if (!XSession::waitFor([&] {
                QString listing;
                if (!swaymsg({ QStringLiteral("-t"), QStringLiteral("get_outputs") }, &listing))
                    return false;
                // Cleared at each try, the list holds only the latest answer when the error below
                // quotes it.
                reported.clear();
                bool placed = false;
                for (const QJsonValue& value : QJsonDocument::fromJson(listing.toUtf8()).array()) {
                    const QJsonObject object = value.toObject();
                    const QJsonObject rect = object.value(QStringLiteral("rect")).toObject();
                    const QRect at(rect.value(QStringLiteral("x")).toInt(),
                        rect.value(QStringLiteral("y")).toInt(),
                        rect.value(QStringLiteral("width")).toInt(),
                        rect.value(QStringLiteral("height")).toInt());
                    const QString name = object.value(QStringLiteral("name")).toString();
                    const bool active = object.value(QStringLiteral("active")).toBool();
                    reported << QStringLiteral("%1 %2,%3 %4%5")
                                    .arg(name)
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(sizeText(at.size()),
                                        active ? QString() : QStringLiteral(" off"));
                    // Name, active state and the exact rectangle must all agree; an output at the
                    // right position with its old size does not count.
                    placed = placed || (name == output && active && at == area);
                }
                return placed;
            })) {
            error = QStringLiteral("sway did not put %1 at %2,%3: %4")
                        .arg(output)
                        .arg(area.x())
                        .arg(area.y())
                        .arg(reported.join(QStringLiteral(", ")));
            return false;
        }
    } else if (kind == Compositor::KWin) {
        if (index >= areas.size()) {
            error = QStringLiteral("KWin has only the outputs it was started with");
            return false;
        }
        // kscreen-doctor is addressed by number from 1 here, so index 0 is output.1.
        const QString output = QStringLiteral("output.%1.").arg(index + 1);
        // Only the position is sent. The size in area has to be the one the output already has,
        // since waitForKWinOutputs() compares it too.
        if (!kscreenDoctor({ output + QStringLiteral("enable"),
                output + QStringLiteral("position.%1,%2").arg(area.x()).arg(area.y()) }))
            return false;
    } else {
        error = name() + QStringLiteral(": outputs are not changed in these tests");
        return false;
    }
    // The new state is recorded before the wait below, which takes what it expects from outputs().
    areas[index] = area;
    switchedOn[index] = true;
    // input is still null while startSway() places its outputs. Later the new extent must be
    // passed on, or absolute motion would be scaled to the old one.
    if (input)
        input->setLayout(layout());
    return kind != Compositor::KWin || waitForKWinOutputs();
}

bool WaylandSession::removeOutput(int index)
{
    if (kind != Compositor::KWin) {
        error = name()
            + QStringLiteral(": an output is taken away only under KWin (sway 1.7's headless "
                             "outputs cannot be switched off)");
        return false;
    }
    if (!kscreenDoctor({ QStringLiteral("output.%1.disable").arg(index + 1) }))
        return false;
    // Only the flag changes. The entry stays in areas, so the indexes of the other outputs do not
    // shift and setOutput() can switch this one on again.
    switchedOn[index] = false;
    if (input)
        input->setLayout(layout());
    return waitForKWinOutputs();
}

// The outputs as KWin reports them, in the tests' order: "x,y wxh" of each one switched on.
bool WaylandSession::waitForKWinOutputs()
{
    // Both lists are compared in order, so the same outputs reported in another sequence do not
    // match.
    QStringList expected;
    for (const QRect& area : outputs())
        expected
            << QStringLiteral("%1,%2 %3").arg(area.x()).arg(area.y()).arg(sizeText(area.size()));
    QStringList reported;
    const bool matched = XSession::waitFor([&] {
        QString listing;
        if (!kscreenDoctor({ QStringLiteral("-o") }, &listing))
            return false;
        // The terminal's colour sequences stand between the words of the listing and would keep
        // the pattern below from matching.
        listing.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
        reported.clear();
        // A line like "Output: 2 Virtual-2 enabled ... Geometry: 1280,0 1280x720" yields "1280,0
        // 1280x720". Outputs that are not enabled are passed over, as they are in expected. The
        // pattern reads digits only, so positions must be zero or greater.
        const QRegularExpression line(
            QStringLiteral("Output: \\d+ \\S+ enabled .*Geometry: (\\d+,\\d+ \\d+x\\d+)"));
        for (auto it = line.globalMatch(listing); it.hasNext();)
            reported << it.next().captured(1);
        return reported == expected;
    });
    // Both lists go into the message; reported is what the last successful query gave.
    if (!matched)
        error = QStringLiteral("KWin's outputs are %1 instead of %2")
                    .arg(reported.join(QStringLiteral(", ")), expected.join(QStringLiteral(", ")));
    return matched;
}

bool WaylandSession::focusOutput(int index)
{
    if (index >= areas.size())
        return false;
    // Under sway the focus command comes first. The pointer then goes to the middle of the output,
    // whichever compositor runs.
    if (kind == Compositor::Sway
        && !swaymsg({ QStringLiteral("focus"), QStringLiteral("output"),
            QStringLiteral("HEADLESS-%1").arg(index + 1) }))
        return false;
    return movePointer(areas.at(index).center());
}

QImage WaylandSession::grab(const QRect& area)
{
    switch (kind) {
    case Compositor::Sway:
        return grabWithGrim(area);
    case Compositor::KWin:
        return grabFromKWin(area);
    case Compositor::Mutter:
    case Compositor::Weston:
        break;
    }
    // The switch leads here for mutter and weston, so a caller has to expect a null image from
    // them.
    error = name() + QStringLiteral(" offers the tests no screenshot");
    return QImage();
}

QImage WaylandSession::grabWithGrim(const QRect& area)
{
    QProcess grim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath);
    grim.setProcessEnvironment(env);
    // The area is written as "x,y wxh" in the compositor's coordinates. The final dash sends the
    // picture to standard output, so no file is needed.
    grim.start(QStringLiteral("grim"),
        { QStringLiteral("-g"),
            QStringLiteral("%1,%2 %3").arg(area.x()).arg(area.y()).arg(sizeText(area.size())),
            QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-") });
    // The channels are not merged here: an error text mixed into standard output would spoil the
    // picture data.
    if (!grim.waitForFinished(30000) || grim.exitCode() != 0) {
        error = QStringLiteral("grim: ") + QString::fromLocal8Bit(grim.readAllStandardError());
        return QImage();
    }
    QImage image;
    image.loadFromData(grim.readAllStandardOutput(), "PPM");
    // One pixel format for both ways of grabbing lets tests compare colours alike. Data that
    // cannot be decoded gives a null image.
    return image.convertToFormat(QImage::Format_RGB32);
}

// The image comes through a pipe, in the format the answer names, once KWin has drawn a frame.
QImage WaylandSession::grabFromKWin(const QRect& area)
{
    QDBusConnection connection
        = QDBusConnection::connectToBus(busAddress, QStringLiteral("noctavel-kwin"));
    int fds[2];
    // The pipe is made only once the bus is connected, so this return leaves no descriptor open.
    // O_CLOEXEC keeps the ends out of programs started meanwhile, whose copy of the write end
    // would hold the pipe open.
    if (!connection.isConnected() || pipe2(fds, O_CLOEXEC) != 0) {
        error = QStringLiteral("cannot reach KWin's bus");
        return QImage();
    }
    QDBusMessage answer;
    {
        // The message holds a duplicate of the write end. Leaving this block drops it, and fds[1]
        // is closed before the call, so the reader can see the end of the data once KWin closes
        // its own copy.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
            QStringLiteral("/org/kde/KWin/ScreenShot2"), QStringLiteral("org.kde.KWin.ScreenShot2"),
            QStringLiteral("CaptureArea"));
        // The C++ types form the D-Bus signature: two signed numbers, two unsigned ones, a map and
        // a descriptor. Plain int for the width and height would not match the method.
        call << area.x() << area.y() << uint(area.width()) << uint(area.height())
             << QVariantMap { { QStringLiteral("native-resolution"), true } }
             << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
        ::close(fds[1]);
        answer = connection.call(call, QDBus::Block, 15000);
    }
    QImage image;
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
        const QVariantMap result = qdbus_cast<QVariantMap>(answer.arguments().first());
        const uint width = result.value(QStringLiteral("width")).toUInt();
        const uint height = result.value(QStringLiteral("height")).toUInt();
        const uint stride = result.value(QStringLiteral("stride")).toUInt();
        // The stride is the length of a row in bytes, padding included: 5120 by 720 rows makes
        // 3686400 bytes. The product is computed in 64 bits so that it cannot overflow an int.
        const QByteArray data = readExactly(fds[0], qint64(stride) * height, 15000);
        // A picture cut short or without any extent is not built, and image stays null for the
        // error below.
        if (data.size() == qint64(stride) * height && width && height)
            image
                = QImage(reinterpret_cast<const uchar*>(data.constData()), int(width), int(height),
                    int(stride), QImage::Format(result.value(QStringLiteral("format")).toUInt()))
                      .convertToFormat(QImage::Format_RGB32);
    }
    ::close(fds[0]);
    if (image.isNull())
        error = QStringLiteral("KWin's ScreenShot2: ") + answer.errorMessage();
    return image;
}

bool WaylandSession::movePointer(const QPoint& to)
{
    // The point is in the compositor's coordinates over all outputs. With neither pointer
    // connected, as when canInject() is false, this and the functions below return false.
    if (remoteDesktop)
        return remoteDesktop->movePointer(to);
    return input && input->movePointer(to);
}

bool WaylandSession::movePointerBy(const QPoint& offset)
{
    if (remoteDesktop)
        return remoteDesktop->movePointerBy(offset);
    return input && input->movePointerBy(offset);
}

bool WaylandSession::pressButton()
{
    if (remoteDesktop)
        return remoteDesktop->button(true);
    return input && input->pressButton();
}

bool WaylandSession::releaseButton()
{
    if (remoteDesktop)
        return remoteDesktop->button(false);
    return input && input->releaseButton();
}

bool WaylandSession::click(const QPoint& at)
{
    // The steps run in order and stop at the first that fails, so a failed move does not lead to a
    // click somewhere else.
    return movePointer(at) && pressButton() && releaseButton();
}

bool WaylandSession::parkPointer()
{
    // QRect::bottomRight() is the last pixel inside, so a layout of 0,0 2560x720 gives 2559,719,
    // which still lies on the layout.
    return movePointer(layout().bottomRight());
}
