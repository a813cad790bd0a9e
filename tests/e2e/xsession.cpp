/*
 * Gives the tests an X display of their own, or joins a running one, and drives it as a user
 * would. The constructor starts the server, connects, then starts the window manager if one is
 * asked for; a step that fails leaves its reason in error and ends the setup. The monitor methods
 * record what the test wants, apply it and compare the result with what xrandr lists. Queries read
 * windows, properties and pixels over the one connection, while input goes through XTEST. Since
 * programs and window managers act in their own time, nearly everything rests on waitFor,
 * waitForEvent and syncWithWindowManager. The connection's event queue is shared by the waiting
 * methods, so an event one of them takes is gone for the others.
 */
#include "xsession.h"

#include "requiredtools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace {

// Windows come and go while they are being looked at; an error about one is not a failure.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Xlib ignores the value. What counts is that the handler returns at all: the default one
    // prints the error and ends the process.
    return 0;
}

// XCheckIfEvent takes a plain function with one untyped argument, so waitForEvent passes the
// address of its std::function through that argument and it is called from here.
Bool eventMatches(Display*, XEvent* event, XPointer matches)
{
    return (*reinterpret_cast<const std::function<bool(const XEvent&)>*>(matches))(*event) ? True
                                                                                           : False;
}

// A channel of a pixel of an XImage, scaled to 8 bits whatever the visual's mask.
int channel(unsigned long pixel, unsigned long mask)
{
    // A mask without bits would keep the loop below shifting forever, as its lowest bit never
    // becomes 1.
    if (!mask)
        return 0;
    // Moves the mask down until its lowest bit is set and counts the steps. The mask 0xf800
    // becomes 31 with a shift of 11.
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    // After the shift the mask is also the channel's largest value, so it serves as the divisor:
    // with five bits, 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
    return int(((pixel >> shift) & mask) * 255 / mask);
}

} // namespace

// Runs in the child between fork and exec. The kernel then sends the server SIGTERM when its
// parent dies, so a test that crashes before the destructor runs leaves no server behind.
void ServerProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

ProcessGroup::ProcessGroup()
{
    // The group's number is the leader's process id, because setupChildProcess makes the child a
    // group leader. It is kept separately since processId() is 0 once the leader has ended, while
    // others of the group may still run.
    connect(this, &QProcess::started, this, [this] { group = processId(); });
}

ProcessGroup::~ProcessGroup()
{
    stop();
}

// Ends the leader and whatever it started, such as the window manager below dbus-run-session. A
// negative number makes kill() address the group rather than one process.
void ProcessGroup::stop()
{
    // Nothing was started, or stop() has run already. Without this check kill() would get 0, which
    // means the caller's own group: the test would end itself.
    if (group <= 0)
        return;
    ::kill(pid_t(-group), SIGTERM);
    // False after five seconds without an end, but also when the leader had finished before the
    // call; in both cases what is left of the group gets SIGKILL.
    if (!waitForFinished(5000))
        ::kill(pid_t(-group), SIGKILL);
    // Reaps a leader that SIGKILL ended. A process that has ended but is not reaped still counts
    // as a member, and the check below, which sends signal 0 to see whether the group exists,
    // would find it.
    waitForFinished(5000);
    // Those of the group that outlive its leader.
    if (!XSession::waitFor([&] { return ::kill(pid_t(-group), 0) != 0; }, 3000))
        ::kill(pid_t(-group), SIGKILL);
    // Makes a second stop(), such as the destructor's after an explicit one, do nothing; the
    // number may by then belong to another group.
    group = 0;
}

// Runs in the child before exec. The new session brings a new process group whose number is the
// child's process id, which stop() relies on; otherwise the child would share the test's group.
void ProcessGroup::setupChildProcess()
{
    ::setsid();
}

XSession::XSession(const QSize& screen, Server kind)
{
    if (!startServer(screen, kind))
        return;
    // The handler holds for the whole process, not for one connection, and is set first so that no
    // request can meet the default one.
    XSetErrorHandler(ignoreErrors);
    display = XOpenDisplay(name.toLatin1().constData());
    if (!display) {
        error = QStringLiteral("cannot connect to ") + name;
        return;
    }
    // Unset, empty and "none" all mean a session without a window manager.
    const QString wm = qEnvironmentVariable("NOCTAVEL_E2E_WM");
    if (!wm.isEmpty() && wm != QLatin1String("none") && !startWindowManager(wm)) {
        // A session without the window manager asked for counts as failed. With display null the
        // destructor does not close the connection again, and the queries that check it return
        // their empty values.
        XCloseDisplay(display);
        display = nullptr;
    }
}

// Joins a display that something else started. No server process belongs to this object, so the
// destructor leaves the display running. The window manager's name is taken as given: nothing is
// started or checked for it.
XSession::XSession(const QString& existingDisplay, const QString& windowManager)
    : name(existingDisplay)
{
    XSetErrorHandler(ignoreErrors);
    display = XOpenDisplay(name.toLatin1().constData());
    if (!display) {
        error = QStringLiteral("cannot connect to ") + name;
        return;
    }
    wmName = windowManager;
}

bool XSession::startServer(const QSize& screen, Server kind)
{
    const bool xorg = kind == Server::XorgDummy;
    const QString program = xorg ? QStringLiteral("Xorg") : QStringLiteral("Xvfb");
    // missingTools gives the text for error, and an empty text means all are there. xrandr is
    // asked for with Xorg alone, where the monitor methods need it.
    error = missingTools(
        xorg ? QStringList { program, QStringLiteral("xrandr") } : QStringList { program });
    if (!error.isEmpty())
        return false;
    // -displayfd picks a free display number and prints it once the server accepts clients;
    // -ac lets a test run the program as another user.
    QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1"),
        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-ac") };
    if (xorg) {
        if (!writeDummyConfig(screen))
            return false;
        // An X server normally resets itself when its last client leaves; -noreset keeps it, with
        // the modes added to it, through such a moment.
        arguments << QStringLiteral("-config") << serverDir.filePath(QStringLiteral("xorg.conf"))
                  << QStringLiteral("-logfile") << serverDir.filePath(QStringLiteral("xorg.log"))
                  << QStringLiteral("-noreset");
        // Its banner and warnings: the log has them too.
        server.setStandardErrorFile(QProcess::nullDevice());
    } else {
        arguments << QStringLiteral("-screen") << QStringLiteral("0")
                  << QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    }
    server.start(program, arguments);
    if (!server.waitForStarted(10000)) {
        error = program + QStringLiteral(" does not start: ") + server.errorString();
        return false;
    }
    // The number may arrive in pieces, so the text is collected until the line ends: acting on the
    // "1" of "12" would lead to another display. A server that exits ends the wait early instead
    // of using up the timeout.
    QByteArray number;
    const bool announced = waitFor([&] {
        server.waitForReadyRead(50);
        number += server.readAllStandardOutput();
        return number.contains('\n') || server.state() != QProcess::Running;
    });
    if (!announced || server.state() != QProcess::Running) {
        error = program + QStringLiteral(" gave no display number");
        if (xorg)
            error += QStringLiteral(" (its log: %1)")
                         .arg(serverDir.filePath(QStringLiteral("xorg.log")));
        // The message above names the log in this directory, so the directory has to outlive the
        // object.
        serverDir.setAutoRemove(false);
        return false;
    }
    // The line "7" becomes the display name ":7".
    name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

namespace {

// A mode of the dummy driver's: any size, at a refresh low enough that the largest desktop
// stays within the driver's 300 MHz pixel clock, with blanking that is not the reduced kind
// (which the driver turns down for its monitor).
QString modeName(const QSize& size)
{
    return QStringLiteral("noctavel-%1x%2").arg(size.width()).arg(size.height());
}

// The mode's name, clock in MHz, then four horizontal and four vertical timings: visible size,
// sync start, sync end, total. For 1920x1080 the totals are 2200 and 1125, and 2200 * 1125 * 30
// gives 74.25 MHz. For 4000x2200 they are 4280 and 2245, which gives 288.26 MHz. The product is
// computed as int, which holds it easily at such sizes.
QStringList modeLine(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    const int hTotal = w + 280;
    const int vTotal = h + 45;
    QStringList line { modeName(size), QString::number(hTotal * vTotal * 30 / 1e6, 'f', 2) };
    for (int value : { w, w + 88, w + 132, hTotal, h, h + 4, h + 9, vTotal })
        line << QString::number(value);
    return line;
}

} // namespace

// Has to run before the server starts, which reads the file once. It also records the monitor the
// server will come up with.
bool XSession::writeDummyConfig(const QSize& screen)
{
    const QString dummyDriver = QStringLiteral("/usr/lib/xorg/modules/drivers/dummy_drv.so");
    if (!QFile::exists(dummyDriver)) {
        error = QStringLiteral("missing: %1 (package xserver-xorg-video-dummy)").arg(dummyDriver);
        return false;
    }
    // No input devices of its own: XTEST drives the server's core pointer and keyboard. The
    // largest desktop the tests make fits the virtual size; DUMMY0 starts at the screen's size
    // (a window manager such as mutter sets a monitor to its preferred mode, which this is).
    QString line = modeLine(screen).join(QLatin1Char(' '));
    // The configuration file wants the mode's name in quotes, while xrandr --newmode takes the
    // same words from modeLine() with the name bare.
    line.replace(modeName(screen), QLatin1Char('"') + modeName(screen) + QLatin1Char('"'));
    const QByteArray config = QStringLiteral(R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline %1
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4000 2200
    Modes "%2"
  EndSubSection
EndSection
)")
                                  .arg(line, modeName(screen))
                                  .toUtf8();
    QFile file(serverDir.filePath(QStringLiteral("xorg.conf")));
    if (!serverDir.isValid() || !file.open(QIODevice::WriteOnly)
        || file.write(config) != config.size()) {
        error = QStringLiteral("cannot write the Xorg configuration: ") + file.errorString();
        return false;
    }
    // The server starts with this mode and this one monitor, so the records must say so from the
    // start: monitorArguments would otherwise make the mode a second time, and expectedMonitors
    // would leave DUMMY0 out.
    modes << modeName(screen);
    monitorAreas.insert(0, QRect(QPoint(0, 0), screen));
    usedOutputs.insert(0);
    return true;
}

// Runs xrandr against this session's display, whatever DISPLAY the test itself has. Both output
// channels are merged, so a failure's message holds what xrandr complained of. A success leaves
// error as it was, so the return value tells the outcome, not an empty error.
bool XSession::xrandr(const QStringList& arguments, QString* output)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("xrandr"), arguments);
    const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    const QString said = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = said;
    if (!ok)
        error
            = QStringLiteral("xrandr %1: %2").arg(arguments.join(QLatin1Char(' ')), said.trimmed());
    return ok;
}

// The wish is recorded before it is applied, because monitorArguments and expectedMonitors read it
// from monitorAreas. The area's size picks the mode and its top-left corner the position. If the
// change fails the record stays.
bool XSession::setMonitor(int output, const QRect& area)
{
    monitorAreas.insert(output, area);
    usedOutputs.insert(output);
    return changeMonitors(monitorArguments(output));
}

// Without an area the output is told --off. It stays in usedOutputs, so that a retry, which goes
// through all outputs used so far, switches it off again.
bool XSession::unplugMonitor(int output)
{
    monitorAreas.remove(output);
    return changeMonitors(monitorArguments(output));
}

// Switches a monitor off while the others keep their positions, even if nothing is left at 0,0.
// The change is passed as a function, which changeMonitors calls in place of xrandr.
bool XSession::unplugMonitorInPlace(int output)
{
    monitorAreas.remove(output);
    return changeMonitors({}, [&] { return switchOffInPlace(output); });
}

// Through RandR itself: xrandr moves the monitors left so that they start at 0,0.
bool XSession::switchOffInPlace(int output)
{
    // Works over a short-lived xcb connection of its own, where each reply can be checked on the
    // spot and errors do not pass through Xlib's handler.
    const QByteArray outputName = "DUMMY" + QByteArray::number(output);
    xcb_connection_t* connection = xcb_connect(qPrintable(name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root), nullptr);
    // Stays true unless the switching itself fails. An output that is off already, or is not
    // listed, therefore counts as done, which lets changeMonitors repeat the call.
    bool switchedOff = resources != nullptr;
    // Grows to the rectangle from 0,0 that holds the monitors still on. If 1920x1080 at 0,0 goes
    // and 1280x1024 at 1920,0 stays, it is 3200x1024: the gap counts, because the remaining
    // monitor does not move.
    QRect left;
    const xcb_randr_output_t* outputs
        = resources ? xcb_randr_get_screen_resources_current_outputs(resources) : nullptr;
    for (int i = 0; resources && i < resources->num_outputs; ++i) {
        auto* info = xcb_randr_get_output_info_reply(connection,
            xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp),
            nullptr);
        // An output without a CRTC shows nothing: there is nothing to switch off and no area to
        // keep. The reply is freed here too, since the end of the loop body is skipped.
        if (!info || info->crtc == XCB_NONE) {
            std::free(info);
            continue;
        }
        // The name in the reply has no terminating zero, so its length has to be passed along.
        const QByteArray infoName(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
            xcb_randr_get_output_info_name_length(info));
        if (infoName == outputName) {
            // A CRTC set to no mode and no outputs is switched off. The reply's status must be
            // looked at too: the server may answer the request and still refuse it, for instance
            // when the timestamp is out of date.
            auto* set = xcb_randr_set_crtc_config_reply(connection,
                xcb_randr_set_crtc_config(connection, info->crtc, XCB_CURRENT_TIME,
                    resources->config_timestamp, 0, 0, XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0,
                    nullptr),
                nullptr);
            switchedOff = switchedOff && set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
            std::free(set);
        } else {
            auto* crtc = xcb_randr_get_crtc_info_reply(connection,
                xcb_randr_get_crtc_info(connection, info->crtc, resources->config_timestamp),
                nullptr);
            if (crtc)
                left |= QRect(0, 0, crtc->x + crtc->width, crtc->y + crtc->height);
            std::free(crtc);
        }
        std::free(info);
    }
    std::free(resources);
    // The screen shrinks to the monitors left, as xrandr has it.
    if (switchedOff && left.isValid()) {
        xcb_randr_set_screen_size(connection, root, uint16_t(left.width()), uint16_t(left.height()),
            uint32_t(left.width() * 254 / 960), uint32_t(left.height() * 254 / 960));
    }
    xcb_disconnect(connection);
    if (!switchedOff)
        error = QStringLiteral("RandR did not switch %1 off").arg(QLatin1String(outputName));
    return switchedOff;
}

// Naming the new primary is enough: xrandr has one primary output at a time, so the old one loses
// the mark by itself. Later calls for this output repeat --primary through monitorArguments.
bool XSession::setPrimaryMonitor(int output)
{
    primaryOutput = output;
    return changeMonitors(monitorArguments(output));
}

// What xrandr is told for an output to be as the tests asked; its mode made first.
QStringList XSession::monitorArguments(int output)
{
    const QString outputName = QStringLiteral("DUMMY%1").arg(output);
    // No recorded area means the test has unplugged this output.
    if (!monitorAreas.contains(output))
        return { QStringLiteral("--output"), outputName, QStringLiteral("--off") };
    const QRect area = monitorAreas.value(output);
    const QString mode = modeName(area.size());
    // A mode belongs to the server, not to an output, and is made once per size. Its name is noted
    // only after xrandr accepted it, so a failed attempt is made again next time.
    if (!modes.contains(mode)
        && xrandr(QStringList { QStringLiteral("--newmode") } + modeLine(area.size())))
        modes << mode;
    // The result is not checked: changeMonitors judges by the monitors listed in the end. This
    // must come before the returned arguments are used, as an output takes only modes that were
    // added to it.
    xrandr({ QStringLiteral("--addmode"), outputName, mode });
    QStringList arguments { QStringLiteral("--output"), outputName, QStringLiteral("--mode"), mode,
        QStringLiteral("--pos"), QStringLiteral("%1x%2").arg(area.x()).arg(area.y()) };
    if (output == primaryOutput)
        arguments << QStringLiteral("--primary");
    return arguments;
}

// The dummy driver keeps an output connected once it has had a mode, so the first mode of an
// output is a monitor plugged in, which a window manager such as mutter lays out by rules of its
// own (every connected monitor side by side, at its preferred mode): it is then told again how
// the test has them, as a user's display settings would.
bool XSession::changeMonitors(const QStringList& change, const std::function<bool()>& changeItself)
{
    // Up to three attempts, each judged by what xrandr lists afterwards and not by whether the
    // request reported success: a request that failed while the monitors are as wanted is good
    // enough.
    QStringList arguments = change;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A window manager laying the monitors out meanwhile may make xrandr's request fail. Until
        // a full query the driver reports an output it has just switched as not connected, and
        // programs see one screen too few.
        const bool changed = changeItself ? changeItself() : xrandr(arguments);
        // Copied now, because the xrandr calls below may overwrite error. It can be an old message
        // when the change succeeded, so it goes into the text below only if the change failed.
        const QString failure = error;
        if (!xrandr({ QStringLiteral("--query") }))
            return false;
        waitForScreensTaken();
        QString monitors;
        if (!xrandr({ QStringLiteral("--listmonitors") }, &monitors))
            return false;
        if (describeMonitors(monitors) == expectedMonitors())
            return true;
        error = QStringLiteral("the monitors are %1 instead of %2%3")
                    .arg(describeMonitors(monitors), expectedMonitors(),
                        changed ? QString() : QStringLiteral(" (") + failure + ')');
        // The next attempt states all the outputs used so far, since a window manager may have
        // moved others than the one changed. A change of the caller's own is repeated as it is:
        // xrandr would move the remaining monitors.
        arguments.clear();
        if (changeItself)
            continue;
        for (int output : qAsConst(usedOutputs))
            arguments << monitorArguments(output);
    }
    return false;
}

// One text for all monitors, compared as a whole with that of describeMonitors(). The two formats
// must stay alike to the last space, or every change would seem to fail.
QString XSession::expectedMonitors() const
{
    QStringList monitors;
    for (auto it = monitorAreas.cbegin(); it != monitorAreas.cend(); ++it) {
        monitors << QStringLiteral("DUMMY%1 %2x%3+%4+%5%6")
                        .arg(it.key())
                        .arg(it->width())
                        .arg(it->height())
                        .arg(it->x())
                        .arg(it->y())
                        .arg(it.key() == primaryOutput ? QStringLiteral(" primary") : QString());
    }
    return monitors.join(QStringLiteral(", "));
}

// From the lines of xrandr --listmonitors, such as " 0: +*DUMMY0 1920/0x1080/0+0+0  DUMMY0",
// in the form of expectedMonitors().
QString XSession::describeMonitors(const QString& listing)
{
    // Keyed by output number, so the text does not depend on the order in which xrandr lists the
    // monitors.
    QMap<int, QString> monitors;
    // Takes the star of the primary, the output number, width, height and position, and skips the
    // sizes in millimetres. "+*DUMMY0 1920/0x1080/0+0+0" yields "DUMMY0 1920x1080+0+0 primary".
    const QRegularExpression line(
        QStringLiteral(R"(\+(\*?)DUMMY(\d+) (\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))"));
    for (auto it = line.globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        monitors.insert(match.captured(2).toInt(),
            QStringLiteral("DUMMY%1 %2x%3+%4+%5%6")
                .arg(match.captured(2), match.captured(3), match.captured(4), match.captured(5),
                    match.captured(6),
                    match.captured(1).isEmpty() ? QString() : QStringLiteral(" primary")));
    }
    return QStringList(monitors.values()).join(QStringLiteral(", "));
}

// A window manager has taken the new screens once it tells the desktop's new size and has
// handled what reached it before.
void XSession::waitForScreensTaken() const
{
    if (!hasWindowManager())
        return;
    const Window root = DefaultRootWindow(display);
    const Atom property = XInternAtom(display, "_NET_DESKTOP_GEOMETRY", False);
    // The root's size is asked of the server on each pass, as the size Xlib noted when it
    // connected does not follow RandR changes. After a timeout the code goes on all the same, and
    // changeMonitors compares the monitors anyway.
    waitFor([&] {
        Window unused = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XGetGeometry(display, root, &unused, &x, &y, &width, &height, &border, &depth);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        bool taken = false;
        if (XGetWindowProperty(display, root, property, 0, 2, False, XA_CARDINAL, &type, &format,
                &items, &after, &data)
                == Success
            && data) {
            // Xlib hands 32-bit items over as longs.
            const auto* size = reinterpret_cast<const unsigned long*>(data);
            taken = items == 2 && size[0] == width && size[1] == height;
            XFree(data);
        }
        return taken;
    });
    syncWithWindowManager();
}

QString XSession::windowManager() const
{
    return wmName.isEmpty() ? QStringLiteral("no window manager") : wmName;
}

// As a user's session starts it; ready once it has taken the screen (the ICCCM selection every
// window manager owns).
bool XSession::startWindowManager(const QString& wm)
{
    QStringList command;
    if (wm == QLatin1String("openbox"))
        command = QStringList { QStringLiteral("openbox") };
    else if (wm == QLatin1String("xfwm4"))
        command = QStringList { QStringLiteral("dbus-run-session"), QStringLiteral("xfwm4"),
            QStringLiteral("--compositor=off") };
    else if (wm == QLatin1String("mutter"))
        command = QStringList { QStringLiteral("dbus-run-session"), QStringLiteral("mutter"),
            QStringLiteral("--x11"), QStringLiteral("--replace"), QStringLiteral("--sm-disable") };
    else if (wm == QLatin1String("kwin"))
        command = QStringList { QStringLiteral("dbus-run-session"), QStringLiteral("kwin_x11"),
            QStringLiteral("--replace") };
    else {
        error = QStringLiteral("unknown window manager in NOCTAVEL_E2E_WM: ") + wm;
        return false;
    }
    // With dbus-run-session in front, the first two words are programs and both must be installed;
    // openbox stands alone. The options after them are no tools to look for.
    error = missingTools(command.mid(0, command.size() > 1 ? 2 : 1));
    if (!error.isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    // Its own runtime directory, not the tests'.
    const QString runtime = runtimeDir.path();
    // HOME is moved as well, so the window manager does not pick up the settings of the user who
    // runs the tests.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), runtime);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No accessibility bus: nothing here reads it.
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    windowManagerProcess.setProcessEnvironment(env);
    windowManagerProcess.setStandardOutputFile(QProcess::nullDevice());
    windowManagerProcess.setStandardErrorFile(QProcess::nullDevice());
    windowManagerProcess.start(command.first(), command.mid(1));
    // For screen 0 this is "WM_S0".
    const QByteArray selection = "WM_S" + QByteArray::number(DefaultScreen(display));
    if (!windowManagerProcess.waitForStarted(10000)
        || !waitFor(
            [&] {
                return windowManagerProcess.state() == QProcess::Running
                    && selectionOwned(selection);
            },
            30000)) {
        error = wm + QStringLiteral(" did not take the screen");
        return false;
    }
    // openbox leaves a window that is mapped in the first moments after it took the screen
    // unmapped for 20 seconds; the windows after it it maps at once.
    if (!waitFor([&] { return mapsWindowsPromptly(); }, 30000)) {
        error = wm + QStringLiteral(" maps no window");
        return false;
    }
    // Window managers that composite do so a moment later.
    if ((wm == QLatin1String("mutter") || wm == QLatin1String("kwin"))
        && !waitFor([&] { return compositing(); }, 30000)) {
        error = wm + QStringLiteral(" did not start compositing");
        return false;
    }
    // Set last, after all the checks: a window manager that failed one of them leaves the name as
    // it was.
    wmName = wm;
    return true;
}

// The order matters: stopTray and stopCompositor ask the server whether their selections are free,
// so they need the connection, and the clients go before the server they depend on. A server this
// object did not start is not running as far as its QProcess knows, and is left alone.
XSession::~XSession()
{
    stopTray();
    stopCompositor();
    windowManagerProcess.stop();
    if (display)
        XCloseDisplay(display);
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished(5000);
    }
}

// A 32-bit CARDINAL property of a window, or -1 when it has none.
qint64 XSession::cardinal(XWindow window, const char* property) const
{
    if (!display)
        return -1;
    const Atom atom = XInternAtom(display, property, False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    qint64 value = -1;
    // A property of another type leaves items at 0 although data may be allocated, so the count is
    // checked before reading and the memory is freed either way. The quint32 keeps a value with
    // its top bit set, such as 0xffffffff, positive: it comes out as 4294967295 and cannot be
    // mistaken for -1.
    if (XGetWindowProperty(
            display, window, atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success
        && data) {
        // Xlib hands 32-bit items over as longs.
        if (items == 1)
            value = qint64(quint32(*reinterpret_cast<unsigned long*>(data)));
        XFree(data);
    }
    return value;
}

// The last entry is the topmost window. Windows that are not viewable, or that carry no process
// id, are not in the list.
QVector<XWindow> XSession::windowsOf(qint64 pid) const
{
    QVector<XWindow> found;
    if (display)
        collectWindowsOf(pid, DefaultRootWindow(display), found);
    return found;
}

// Depth first, children bottom to top: the order in which they are stacked. A window manager
// puts the windows it manages into frames of its own.
void XSession::collectWindowsOf(qint64 pid, XWindow parent, QVector<XWindow>& found) const
{
    // The search stops at a window with the right id, so its own child windows are not listed. One
    // without it, such as a frame, is searched further.
    for (XWindow child : viewableChildren(parent)) {
        if (cardinal(child, "_NET_WM_PID") == pid)
            found << child;
        else
            collectWindowsOf(pid, child, found);
    }
}

QVector<XWindow> XSession::viewableChildren(XWindow parent) const
{
    QVector<XWindow> viewable;
    Window root = 0;
    Window grandparent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &grandparent, &children, &count))
        return viewable;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A child may have been destroyed since XQueryTree listed it. The call then returns 0 and
        // the child is skipped.
        if (XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable)
            viewable << children[i];
    }
    if (children)
        XFree(children);
    return viewable;
}

// Climbs to the ancestor directly below the root: the window manager's frame if there is one, else
// the window itself. Gives 0 if a window on the way has vanished.
XWindow XSession::topLevelOf(XWindow window) const
{
    const Window rootWindow = DefaultRootWindow(display);
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == rootWindow || !parent)
            return window;
        window = parent;
    }
}

// Only the root's direct children share one stacking order, so the top-level ancestors are
// compared. XQueryTree lists them bottom to top, and the higher index is above. Two windows in the
// same top-level window have equal indexes, which gives false in both directions.
bool XSession::isAbove(XWindow a, XWindow b) const
{
    const Window topA = topLevelOf(a);
    const Window topB = topLevelOf(b);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!topA || !topB
        || !XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    int indexA = -1;
    int indexB = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == topA)
            indexA = int(i);
        if (children[i] == topB)
            indexB = int(i);
    }
    if (children)
        XFree(children);
    return indexA >= 0 && indexB >= 0 && indexA > indexB;
}

// To be called before the program maps its windows: the server reports nothing that happened
// earlier. XSync makes sure the selection is in force on return. It covers the root's direct
// children, and it replaces whatever this client had selected on the root.
void XSession::watchMaps() const
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
}

// Counts different windows: one that is mapped twice counts once. Events of other kinds are taken
// from the queue and dropped on the way.
bool XSession::waitForMaps(qint64 pid, int count, int timeoutMs) const
{
    QSet<XWindow> mapped;
    QElapsedTimer timer;
    timer.start();
    pollfd connection { ConnectionNumber(display), POLLIN, 0 };
    while (mapped.size() < count) {
        // The queue is checked before poll(), because events Xlib has already read no longer make
        // the socket readable and poll() would sleep although they are there.
        if (!XPending(display)) {
            const int left = timeoutMs - int(timer.elapsed());
            if (left <= 0 || poll(&connection, 1, left) <= 0)
                return false;
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && cardinal(event.xmap.window, "_NET_WM_PID") == pid)
            mapped.insert(event.xmap.window);
    }
    return true;
}

QRect XSession::geometry(XWindow window) const
{
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, window, &attributes))
        return QRect();
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame; translating the
    // window's own 0,0 gives the place on the screen. The size is the window's without its frame.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return QRect();
    return QRect(x, y, attributes.width, attributes.height);
}

XWindow XSession::transientFor(XWindow window) const
{
    Window parent = 0;
    if (!display || !XGetTransientForHint(display, window, &parent))
        return 0;
    return parent;
}

double XSession::opacity(XWindow window) const
{
    const qint64 value = cardinal(window, "_NET_WM_WINDOW_OPACITY");
    // The property spans 0 to 0xffffffff: 0x80000000 reads as about 0.5. A window without the
    // property gives -1, which differs from fully opaque, 1.0.
    return value < 0 ? -1 : double(value) / 0xffffffffu;
}

QString XSession::role(XWindow window) const
{
    XTextProperty property {};
    if (!display
        || !XGetTextProperty(
            display, window, &property, XInternAtom(display, "WM_WINDOW_ROLE", False))
        || !property.value)
        return QString();
    const QString text
        = QString::fromLatin1(reinterpret_cast<const char*>(property.value), int(property.nitems));
    XFree(property.value);
    return text;
}

QString XSession::title(XWindow window) const
{
    if (!display)
        return QString();
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QString text;
    // The length is counted in units of four bytes, so up to 4096 bytes of the title are read.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024,
            False, XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
            &data)
            == Success
        && data) {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
        XFree(data);
    }
    char* name = nullptr;
    // Falls back to the older WM_NAME, which is all that a window named with XStoreName has, such
    // as the one from createProbe.
    if (text.isEmpty() && XFetchName(display, window, &name) && name) {
        text = QString::fromLatin1(name);
        XFree(name);
    }
    return text;
}

void XSession::setResources(const QByteArray& resources) const
{
    if (!display)
        return;
    // Replaces the whole property and merges nothing: resources set earlier are gone unless passed
    // again.
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
        PropModeReplace, reinterpret_cast<const unsigned char*>(resources.constData()),
        resources.size());
    XSync(display, False);
}

// The area must lie on the screen. Otherwise the server refuses the request and the result is a
// null image. Each pixel is taken apart by the image's own masks, so the result is the same RGB32
// format whatever the visual.
QImage XSession::grab(const QRect& area) const
{
    if (!display)
        return QImage();
    XImage* shot = XGetImage(display, DefaultRootWindow(display), area.x(), area.y(),
        unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    if (!shot)
        return QImage();
    QImage image(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            image.setPixel(x, y,
                qRgb(channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                    channel(pixel, shot->blue_mask)));
        }
    }
    XDestroyImage(shot);
    return image;
}

// Events that do not match stay in the queue for later calls, unlike in waitForMaps. An event that
// arrived before the call can match as well, so matches has to tell old from new where that
// counts. It runs inside Xlib and must not call Xlib itself.
bool XSession::waitForEvent(const std::function<bool(const XEvent&)>& matches, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    pollfd connection { ConnectionNumber(display), POLLIN, 0 };
    XEvent event;
    for (;;) {
        // Reads what has arrived, and takes the first match out of the queue.
        if (XCheckIfEvent(display, &event, eventMatches,
                reinterpret_cast<XPointer>(
                    const_cast<std::function<bool(const XEvent&)>*>(&matches))))
            return true;
        const int left = timeoutMs - int(timer.elapsed());
        if (left <= 0)
            return false;
        // The result does not matter: after data, a signal or the timeout the loop looks at the
        // queue once more before it gives up.
        poll(&connection, 1, left);
    }
}

// True once the program has answered, which shows that it is handling its events. The message goes
// to the window itself, and a client following the protocol sends it back with the root as its
// window.
bool XSession::ping(XWindow window, int timeoutMs) const
{
    if (!display)
        return false;
    // Qt sends the answer to the root window for those who listen to its own changes.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    // XSelectInput replaces this client's mask for the window, so what is already selected on the
    // root, as by watchMaps, is passed along.
    if (!(attributes.your_event_mask & StructureNotifyMask))
        XSelectInput(display, root, attributes.your_event_mask | StructureNotifyMask);

    // Shared by all sessions of the process, so a late answer to an earlier ping that timed out
    // does not pass for this one.
    static long serial = 0;
    const long token = ++serial;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom pingAtom = XInternAtom(display, "_NET_WM_PING", False);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(pingAtom);
    event.xclient.data.l[1] = token; // stands in for the timestamp: tells the answers apart
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    return waitForEvent(
        [&](const XEvent& answer) {
            return answer.type == ClientMessage && answer.xclient.window == root
                && answer.xclient.message_type == protocols
                && answer.xclient.data.l[0] == long(pingAtom) && answer.xclient.data.l[1] == token;
        },
        timeoutMs);
}

// Asks the program to close the window, as a window manager's close button does. The program
// decides what follows, so callers have to wait for the window to go.
void XSession::requestClose(XWindow window) const
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// False without a text in error, also when picom is not installed, so the caller has to say why.
// Ready means that the compositor owns its selection, not merely that it was started.
bool XSession::startCompositor()
{
    if (!display || !missingTools({ QStringLiteral("picom") }).isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    compositor.setProcessEnvironment(env);
    // It reports harmless protocol errors of its own.
    compositor.setStandardOutputFile(QProcess::nullDevice());
    compositor.setStandardErrorFile(QProcess::nullDevice());
    // Its defaults, not a configuration of this machine's user; drawn with XRender, which every
    // X server has.
    compositor.start(QStringLiteral("picom"),
        { QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--backend"),
            QStringLiteral("xrender") });
    if (!compositor.waitForStarted(10000))
        return false;
    return waitFor([&] { return compositor.state() == QProcess::Running && compositing(); });
}

// A compositing manager announces itself by owning this selection; the server drops it once
// the manager has gone.
bool XSession::compositing() const
{
    return display && selectionOwned("_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display)));
}

bool XSession::selectionOwned(const QByteArray& selection) const
{
    return XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
}

void XSession::stopCompositor()
{
    if (compositor.state() == QProcess::NotRunning)
        return;
    compositor.terminate();
    if (!compositor.waitForFinished(5000))
        compositor.kill();
    compositor.waitForFinished(5000);
    // Else a compositor started next would find the screen taken and leave.
    waitFor([&] { return !compositing(); });
}

bool XSession::startTray()
{
    if (!display || !missingTools({ QStringLiteral("trayer") }).isEmpty())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    env.insert(QStringLiteral("HOME"), runtimeDir.path());
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    tray.setProcessEnvironment(env);
    tray.setStandardOutputFile(QProcess::nullDevice());
    tray.setStandardErrorFile(QProcess::nullDevice());
    tray.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
            QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--heighttype"),
            QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("28"),
            QStringLiteral("--SetDockType"), QStringLiteral("true") });
    if (!tray.waitForStarted(10000))
        return false;
    return waitFor([&] { return tray.state() == QProcess::Running && trayRuns(); });
}

// Waits until the selection is free, so that a tray started next can take it.
void XSession::stopTray()
{
    if (tray.state() == QProcess::NotRunning)
        return;
    tray.terminate();
    if (!tray.waitForFinished(5000))
        tray.kill();
    tray.waitForFinished(5000);
    waitFor([&] { return !trayRuns(); });
}

bool XSession::trayRuns() const
{
    return display
        && selectionOwned("_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display)));
}

QVector<XWindow> XSession::trayIcons() const
{
    QVector<XWindow> icons;
    if (display && tray.state() != QProcess::NotRunning)
        collectTrayIcons(DefaultRootWindow(display), false, icons);
    return icons;
}

// A tray holds each icon in a window of its own (GTK's socket), which carries no process id:
// an icon is the first window below the tray's with another process's id.
void XSession::collectTrayIcons(XWindow parent, bool inTray, QVector<XWindow>& found) const
{
    // inTray turns true below the tray's window and stays so further down. A socket without an id
    // reads as -1 and is searched, and the first window below it with another positive id is the
    // icon. The check for pid > 0 keeps the sockets themselves out.
    for (XWindow child : viewableChildren(parent)) {
        const qint64 pid = cardinal(child, "_NET_WM_PID");
        if (inTray && pid > 0 && pid != tray.processId())
            found << child;
        else
            collectTrayIcons(child, inTray || pid == tray.processId(), found);
    }
}

namespace {

// Outside the class because an X error handler is a plain function that gets no pointer to the
// caller's data.
bool grabRefused = false;

int noteGrabRefused(Display*, XErrorEvent* event)
{
    // BadAccess is the server's answer when another client holds the same combination. Other
    // errors are ignored, as in ignoreErrors.
    grabRefused = grabRefused || event->error_code == BadAccess;
    return 0;
}

} // namespace

// The key and the modifiers of keysyms such as {"Control_L", "Alt_L", "F9"}.
QPair<unsigned int, unsigned int> XSession::keyAndModifiers(const QStringList& keysyms) const
{
    // Modifiers go by the start of their names, left and right alike, with Alt as Mod1 and Super
    // as Mod4. {"Control_L", "Alt_L", "F9"} gives F9's keycode with ControlMask | Mod1Mask. Of
    // several ordinary keys the last one counts, and with none the code stays 0.
    unsigned int modifiers = 0;
    unsigned int code = 0;
    for (const QString& name : keysyms) {
        if (name.startsWith(QLatin1String("Control")))
            modifiers |= ControlMask;
        else if (name.startsWith(QLatin1String("Shift")))
            modifiers |= ShiftMask;
        else if (name.startsWith(QLatin1String("Alt")))
            modifiers |= Mod1Mask;
        else if (name.startsWith(QLatin1String("Super")))
            modifiers |= Mod4Mask;
        else
            code = XKeysymToKeycode(display, XStringToKeysym(name.toLatin1().constData()));
    }
    return qMakePair(code, modifiers);
}

bool XSession::grabKey(const QStringList& keysyms) const
{
    const auto key = keyAndModifiers(keysyms);
    grabRefused = false;
    // Errors arrive late. This sync lets those of earlier requests reach the usual handler, and
    // the one after XGrabKey makes the server's refusal arrive while noteGrabRefused is still in
    // place.
    XSync(display, False);
    XSetErrorHandler(noteGrabRefused);
    XGrabKey(display, int(key.first), key.second, DefaultRootWindow(display), True, GrabModeAsync,
        GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(ignoreErrors);
    return key.first && !grabRefused;
}

void XSession::ungrabKey(const QStringList& keysyms) const
{
    const auto key = keyAndModifiers(keysyms);
    XUngrabKey(display, int(key.first), key.second, DefaultRootWindow(display));
    XSync(display, False);
}

void XSession::activate(XWindow window) const
{
    // Nobody would act on a request here, so the window is raised and focused directly.
    if (!hasWindowManager()) {
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        return;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager or taskbar: obeyed, not taken as focus stealing
    event.xclient.data.l[1] = CurrentTime;
    // Window managers listen for such requests on the root, and with these two masks the event
    // reaches the client that holds the substructure redirect.
    XSendEvent(display, DefaultRootWindow(display), False,
        SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

bool XSession::hasFocus(XWindow window) const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The focus may lie on a window inside the one asked about, or elsewhere within the same
    // frame, so the top-level windows are compared too.
    return focus && (focus == window || topLevelOf(focus) == topLevelOf(window));
}

// Keys go down in the order given, so modifiers must come first, and come up in reverse, as with a
// hand on the keyboard.
void XSession::pressKeys(const QStringList& keysyms, int holdMs) const
{
    QVector<unsigned int> codes;
    for (const QString& name : keysyms)
        codes << XKeysymToKeycode(display, XStringToKeysym(name.toLatin1().constData()));
    for (unsigned int code : qAsConst(codes))
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    if (holdMs > 0) {
        // Without it the presses could sit in Xlib's buffer through the sleep, and the keys would
        // not be held at all.
        XSync(display, False);
        QThread::msleep(ulong(holdMs));
    }
    for (auto code = codes.crbegin(); code != codes.crend(); ++code)
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XSync(display, False);
}

// Exchanges the full rows of keysyms, shifted ones included, between the two keycodes. The mapping
// belongs to the server and so changes for all its clients; a second call with the same names puts
// it back.
void XSession::swapKeys(const QString& a, const QString& b) const
{
    const KeyCode codeA = XKeysymToKeycode(display, XStringToKeysym(a.toLatin1().constData()));
    const KeyCode codeB = XKeysymToKeycode(display, XStringToKeysym(b.toLatin1().constData()));
    int perCode = 0;
    KeySym* symsA = XGetKeyboardMapping(display, codeA, 1, &perCode);
    int perCodeB = 0;
    KeySym* symsB = XGetKeyboardMapping(display, codeB, 1, &perCodeB);
    if (symsA && symsB && perCode == perCodeB) {
        XChangeKeyboardMapping(display, codeA, perCode, symsB, 1);
        XChangeKeyboardMapping(display, codeB, perCode, symsA, 1);
    }
    if (symsA)
        XFree(symsA);
    if (symsB)
        XFree(symsB);
    XSync(display, False);
}

void XSession::movePointer(const QPoint& to) const
{
    XTestFakeMotionEvent(display, -1, to.x(), to.y(), CurrentTime);
    XSync(display, False);
    // mutter sends a press to the window under the pointer as it last saw it: a press before it
    // has seen the move goes to the window the pointer left.
    syncWithWindowManager();
}

// A window manager that holds the root's substructure redirect gets a configure request for
// any unmapped window and has to carry it out (KWin does not answer _NET_REQUEST_FRAME_EXTENTS,
// which would do as well). It handles its events in order, so once the window has changed, it
// has handled every event that reached it before the request.
void XSession::syncWithWindowManager() const
{
    if (!hasWindowManager())
        return;
    // Made at the first call and kept for later ones. It is never mapped, so it covers nothing and
    // takes no clicks.
    if (!syncWindow) {
        syncWindow
            = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display, syncWindow, StructureNotifyMask);
    }
    XWindowAttributes attributes;
    XGetWindowAttributes(display, syncWindow, &attributes);
    // The width alternates between 1 and 2, so each call asks for a real change: resizing to the
    // present size would bring no ConfigureNotify, and the wait would run into its timeout.
    const int width = attributes.width == 1 ? 2 : 1;
    XResizeWindow(display, syncWindow, unsigned(width), 1);
    XSync(display, False);
    waitForEvent(
        [&](const XEvent& event) {
            return event.type == ConfigureNotify && event.xconfigure.window == syncWindow
                && event.xconfigure.width == width;
        },
        10000);
}

QPoint XSession::pointerPosition() const
{
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned int mask = 0;
    if (!display
        || !XQueryPointer(
            display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask))
        return QPoint(-1, -1);
    return QPoint(x, y);
}

void XSession::pressButton(int button) const
{
    XTestFakeButtonEvent(display, unsigned(button), True, CurrentTime);
    XSync(display, False);
}

void XSession::releaseButton(int button) const
{
    XTestFakeButtonEvent(display, unsigned(button), False, CurrentTime);
    XSync(display, False);
}

// On return the window manager has handled the click, but the program under the pointer may not
// have: callers wait for the effect they expect.
void XSession::click(const QPoint& at, int button) const
{
    movePointer(at);
    pressButton(button);
    releaseButton(button);
    syncWithWindowManager();
}

// Moves on only after arrived() has confirmed the step, so the windows are checked along the whole
// way and not just at the end. The offset passed is measured from the start, not from the step
// before.
bool XSession::dragInSteps(const QPoint& from, const QPoint& offset, int steps,
    const std::function<bool(QPoint)>& arrived) const
{
    movePointer(from);
    pressButton();
    for (int i = 1; i <= steps; ++i) {
        // Multiplied before dividing, so rounding does not add up and the last step is exactly the
        // offset. For -170,130 in 10 steps, the third is -510,390 / 10 = -51,39.
        const QPoint travelled = offset * i / steps;
        movePointer(from + travelled);
        if (!waitFor([&] { return arrived(travelled); }, 5000)) {
            // The button's state lives in the server: left down, it would turn the next pointer
            // movement into a drag.
            releaseButton();
            return false;
        }
    }
    releaseButton();
    return true;
}

// Clicks again if the effect does not show in time, at most three times in all. With a button that
// toggles, a slow first click and the second can cancel out, so the effect should be one a further
// click can bring about again, and the timeout generous.
bool XSession::clickUntil(
    const QPoint& at, const std::function<bool()>& effect, int timeoutMs) const
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(at);
        if (waitFor(effect, timeoutMs))
            return true;
    }
    return false;
}

XWindow XSession::createProbe(const QRect& area, QRgb colour, Probe kind) const
{
    const int screen = DefaultScreen(display);
    XColor background {};
    // X colours have 16 bits per channel. Times 257 maps 0 to 255 onto the full range: 255 * 257 =
    // 65535.
    background.red = ushort(qRed(colour) * 257);
    background.green = ushort(qGreen(colour) * 257);
    background.blue = ushort(qBlue(colour) * 257);
    XAllocColor(display, DefaultColormap(display, screen), &background);
    const Window probe = XCreateSimpleWindow(display, RootWindow(display, screen), area.x(),
        area.y(), unsigned(area.width()), unsigned(area.height()), 0, BlackPixel(display, screen),
        background.pixel);
    if (kind != Probe::Unmanaged) {
        // Where it asked to be, as a user placed it.
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.x = area.x();
        hints.y = area.y();
        hints.width = area.width();
        hints.height = area.height();
        XSetWMNormalHints(display, probe, &hints);
        XStoreName(display, probe, "probe");
        // Undecorated, so that the window itself covers the area (_MOTIF_WM_HINTS: flags,
        // functions, decorations, input mode, status).
        const long motifHints[5] = { 2, 0, 0, 0, 0 };
        // The 2 says that the decorations field is valid, and the 0 there asks for none. Xlib
        // takes items of format 32 as longs, hence the array's type.
        const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        XChangeProperty(display, probe, motif, motif, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(motifHints), 5);
        if (kind == Probe::FullScreen) {
            // Asked before it is mapped, as players and games do.
            const Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
            XChangeProperty(display, probe, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM,
                32, PropModeReplace, reinterpret_cast<const unsigned char*>(&fullScreen), 1);
        }
    } else {
        XSetWindowAttributes attributes;
        // Tells a window manager to leave the window alone. It has to be set before the window is
        // mapped, as that is when it is looked at.
        attributes.override_redirect = True;
        XChangeWindowAttributes(display, probe, CWOverrideRedirect, &attributes);
    }
    // Selected before mapping, so that no press on the visible window can go unreported.
    XSelectInput(display, probe, ButtonPressMask);
    XMapWindow(display, probe);
    XSync(display, False);
    // A window manager maps it when it gets round to it.
    waitFor([&] { return isViewable(probe); });
    return probe;
}

// Uses a new window on each call: one that the window manager held back earlier may stay unmapped
// for long, though it would map the next at once. The caller repeats this until it succeeds.
bool XSession::mapsWindowsPromptly() const
{
    const Window window
        = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    const bool mapped = waitFor([&] { return isViewable(window); }, 1000);
    destroyWindow(window);
    return mapped;
}

bool XSession::isViewable(XWindow window) const
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

void XSession::destroyWindow(XWindow window) const
{
    XDestroyWindow(display, window);
    XSync(display, False);
}

// Presses arrive in the order they were made, so once the sentinel's is here, earlier ones that
// reached the probe are here too, and a point missing from the list was not delivered to it. The
// sentinel must differ from the points under test. An empty result means a timeout, as a
// successful one holds at least the sentinel.
QVector<QPoint> XSession::pressesUpTo(
    XWindow probe, const QPoint& sentinel, int timeoutMs, QVector<QPoint>* received) const
{
    QVector<QPoint> own;
    // With received, presses gathered before a timeout are kept, and a repeated call adds to them
    // instead of losing them.
    QVector<QPoint>& presses = received ? *received : own;
    QElapsedTimer timer;
    timer.start();
    while (!presses.contains(sentinel)) {
        const int left = timeoutMs - int(timer.elapsed());
        QPoint at;
        if (left <= 0
            || !waitForEvent(
                [&](const XEvent& event) {
                    // Presses on other windows are left in the queue, so several probes can be
                    // read one after another.
                    if (event.type != ButtonPress || event.xbutton.window != probe)
                        return false;
                    // Relative to the root, so they compare directly with the points given to
                    // click().
                    at = QPoint(event.xbutton.x_root, event.xbutton.y_root);
                    return true;
                },
                left))
            return {};
        presses << at;
    }
    return presses;
}

// Tests the condition before looking at the clock, so it is checked at least once even with a
// timeout of 0. The time a slow condition takes can carry the wait past the timeout. Between the
// tests it just sleeps and runs no event loop.
bool XSession::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}
