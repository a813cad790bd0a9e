#include "xsession.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

namespace {

// Windows come and go while they are being looked at; an error about one is not a failure.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

XSession::XSession(const QSize& screen)
{
    // -displayfd picks a free display number and prints it once the server accepts clients;
    // -ac lets a test run the program as another user.
    server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"),
            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-ac") });
    if (!server.waitForStarted(10000)) {
        error = QStringLiteral("Xvfb does not start: ") + server.errorString();
        return;
    }
    QByteArray number;
    const bool announced = waitFor([&] {
        server.waitForReadyRead(50);
        number += server.readAllStandardOutput();
        return number.contains('\n') || server.state() != QProcess::Running;
    });
    if (!announced || server.state() != QProcess::Running) {
        error = QStringLiteral("Xvfb gave no display number");
        return;
    }
    name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    XSetErrorHandler(ignoreErrors);
    display = XOpenDisplay(name.toLatin1().constData());
    if (!display)
        error = QStringLiteral("cannot connect to ") + name;
}

XSession::~XSession()
{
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

QVector<XWindow> XSession::windowsOf(qint64 pid) const
{
    QVector<XWindow> found;
    if (!display)
        return found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes)
            && attributes.map_state == IsViewable && cardinal(children[i], "_NET_WM_PID") == pid)
            found << children[i];
    }
    if (children)
        XFree(children);
    return found;
}

void XSession::watchMaps() const
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
}

bool XSession::waitForMaps(qint64 pid, int count, int timeoutMs) const
{
    QSet<XWindow> mapped;
    QElapsedTimer timer;
    timer.start();
    pollfd connection { ConnectionNumber(display), POLLIN, 0 };
    while (mapped.size() < count) {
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
    // Without a window manager top-level windows are children of the root: x and y are screen
    // coordinates.
    return QRect(attributes.x, attributes.y, attributes.width, attributes.height);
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
    return value < 0 ? -1 : double(value) / 0xffffffffu;
}

void XSession::movePointer(const QPoint& to) const
{
    XTestFakeMotionEvent(display, -1, to.x(), to.y(), CurrentTime);
    XSync(display, False);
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

void XSession::click(const QPoint& at, int button) const
{
    movePointer(at);
    pressButton(button);
    releaseButton(button);
}

XWindow XSession::createProbe(const QRect& area) const
{
    const int screen = DefaultScreen(display);
    const Window probe = XCreateSimpleWindow(display, RootWindow(display, screen), area.x(),
        area.y(), unsigned(area.width()), unsigned(area.height()), 0, BlackPixel(display, screen),
        WhitePixel(display, screen));
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, probe, CWOverrideRedirect, &attributes);
    XSelectInput(display, probe, ButtonPressMask);
    XMapWindow(display, probe);
    XSync(display, False);
    return probe;
}

bool XSession::probeWasClicked(XWindow probe) const
{
    XSync(display, False);
    XEvent event;
    bool clicked = false;
    while (XCheckTypedWindowEvent(display, probe, ButtonPress, &event))
        clicked = true;
    return clicked;
}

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
