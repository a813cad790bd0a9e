#pragma once

#include <QImage>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <functional>

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;
typedef unsigned long XWindow;

// A process in a process group of its own, ended with everything it started: the bus of
// dbus-run-session and the services that bus starts on demand (KDE's global shortcuts, the
// accessibility bus) would otherwise outlive a window manager, run after run.
class ProcessGroup : public QProcess
{
public:
    ProcessGroup();
    ~ProcessGroup() override;
    void stop();

protected:
    void setupChildProcess() override;

private:
    qint64 group = 0;
};

// The X server, ended with the test also where the test ends without its destructors (aborted
// by QtTest's watchdog): its window manager and the programs on it then end with it.
class ServerProcess : public QProcess
{
protected:
    void setupChildProcess() override;
};

// A private X server (Xvfb) and a client connection to it that looks at windows from outside
// and injects real input through XTEST. The window manager named by NOCTAVEL_E2E_WM (openbox,
// xfwm4, mutter or kwin; none when unset) runs on it, as on a user's desktop.
class XSession
{
public:
    // Xvfb has one screen that never changes. A real Xorg with the dummy video driver has
    // monitors that come, go and change their resolution while programs run, as a laptop's do:
    // its outputs DUMMY0 to DUMMY15, of which DUMMY0 is on at first, as screen.
    enum class Server
    {
        Xvfb,
        XorgDummy
    };

    explicit XSession(const QSize& screen = QSize(1920, 1080), Server kind = Server::Xvfb);
    // The X server of a Wayland session (XWayland), whose compositor is its window manager:
    // looked at and driven, neither started nor ended. windowManager names the compositor.
    XSession(const QString& existingDisplay, const QString& windowManager);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool isReady() const { return display != nullptr; }
    QString displayName() const { return name; }
    QString failure() const { return error; }
    // "openbox", "xfwm4", "mutter", "kwin", or "no window manager": for failure messages.
    QString windowManager() const;
    bool hasWindowManager() const { return !wmName.isEmpty(); }

    // The mapped windows of pid's own (a window manager's frames are not), bottom first.
    QVector<XWindow> windowsOf(qint64 pid) const;
    // Map events as the server sends them, for timing a start from outside: watchMaps() before
    // the program starts, then waitForMaps() until count windows of pid have been mapped. The
    // wait drops every other event that has reached this connection.
    void watchMaps() const;
    bool waitForMaps(qint64 pid, int count, int timeoutMs = 20000) const;
    // In screen coordinates, also inside a window manager's frame.
    QRect geometry(XWindow window) const;
    // Whether a is stacked above b on the screen (their frames compared, where they have one).
    bool isAbove(XWindow a, XWindow b) const;
    XWindow transientFor(XWindow window) const;
    // _NET_WM_WINDOW_OPACITY as a fraction, or -1 when the window has none.
    double opacity(XWindow window) const;
    // _NET_WM_NAME, or WM_NAME where a window has only that.
    QString title(XWindow window) const;
    // WM_WINDOW_ROLE, which tells one window of a program from its others.
    QString role(XWindow window) const;

    // The X resources that programs started from now on read (the root window's
    // RESOURCE_MANAGER), such as "Xft.dpi:\t192\n", the DPI a desktop sets for 200 %.
    void setResources(const QByteArray& resources) const;

    // XorgDummy only, through xrandr: switches output DUMMY<output> on, or moves or resizes
    // it, to cover area; switches it off, as when a monitor is unplugged; makes it the primary.
    // True once the server and the window manager have taken the change and the monitors are
    // as asked; otherwise failure() says how they are.
    bool setMonitor(int output, const QRect& area);
    bool unplugMonitor(int output);
    // The same, leaving the others where they are, as the server itself does (xrandr moves
    // them so that they start at 0,0).
    bool unplugMonitorInPlace(int output);
    bool setPrimaryMonitor(int output);

    // What the screen shows there, as a compositor (if one runs) has drawn it.
    QImage grab(const QRect& area) const;

    // Sends _NET_WM_PING to the client that owns window and waits for its answer. A client
    // handles its events in order, so once it has answered, it has handled every event that
    // reached it before.
    bool ping(XWindow window, int timeoutMs = 10000) const;
    // Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void requestClose(XWindow window) const;
    // Asks the window manager to activate (focus and raise) window, as a taskbar does; without
    // a window manager, raises it and gives it the focus directly.
    void activate(XWindow window) const;
    // Whether window (or the window manager's frame around it) has the keyboard focus.
    bool hasFocus(XWindow window) const;
    // A key with its modifiers held, such as {"Alt_L", "F4"}, to whatever has the focus; held
    // for so long, where the server repeats it.
    void pressKeys(const QStringList& keysyms, int holdMs = 0) const;
    // Gives each of the two keys' codes the other's keysyms, as another keyboard layout moves
    // keys; a second call puts them back.
    void swapKeys(const QString& a, const QString& b) const;

    // Returns once the window manager has handled every event that reached it so far: the
    // windows it has just mapped are where it puts them (KWin maps a frame at 0,0 before it
    // moves it into place).
    void syncWithWindowManager() const;

    // picom, which draws window opacity (also where the window manager keeps a window's opacity
    // from its frame, as xfwm4 does: xcompmgr would show that window opaque); true once it has
    // taken the screen.
    bool startCompositor();
    void stopCompositor();
    // Whether a compositing manager runs: picom, or a window manager that composites.
    bool compositing() const;

    // A tray (notification area) at the bottom right of the screen, as a panel has one: Debian's
    // trayer, an XEmbed tray. True once it has taken the tray's selection.
    bool startTray();
    void stopTray();
    bool trayRuns() const;
    // The icons docked in the tray.
    QVector<XWindow> trayIcons() const;

    // Grabs a key with its modifiers on the root window for this connection, as another program
    // takes a global shortcut. False where another client holds it already.
    bool grabKey(const QStringList& keysyms) const;
    void ungrabKey(const QStringList& keysyms) const;

    void movePointer(const QPoint& to) const;
    // Where the X server has the pointer (under XWayland: where the compositor last moved it
    // over an X11 window).
    QPoint pointerPosition() const;
    void pressButton(int button = 1) const;
    void releaseButton(int button = 1) const;
    void click(const QPoint& at, int button = 1) const;
    // Presses the left button at from and moves the pointer by offset in steps, waiting at each
    // for arrived(the way travelled so far) as a hand would; false, the button released, when
    // one step never arrives.
    bool dragInSteps(const QPoint& from, const QPoint& offset, int steps,
        const std::function<bool(QPoint)>& arrived) const;
    // Clicks at until effect shows, up to three times, waiting timeoutMs each time: under load,
    // mutter now and then lets a click on a window without the focus go astray (one in a few
    // dozen); a hand clicks again. False when the effect never showed.
    bool clickUntil(
        const QPoint& at, const std::function<bool()>& effect, int timeoutMs = 5000) const;

    // A plain window of one colour that records the button presses it receives. Unmanaged
    // (override-redirect), so that no window manager moves or restacks it; managed, an
    // ordinary application window; full screen, a managed window that asks to be shown full
    // screen (a video or a game), over the area it is given first.
    enum class Probe
    {
        Unmanaged,
        Managed,
        FullScreen
    };
    XWindow createProbe(
        const QRect& area, QRgb colour = qRgb(255, 255, 255), Probe kind = Probe::Unmanaged) const;
    void destroyWindow(XWindow window) const;
    // Waits until the probe has received a press at sentinel (screen coordinates): the
    // positive sign that every click made before it has been delivered somewhere. Returns the
    // points of all presses the probe received up to it, or nothing after timeoutMs. With
    // received, the presses are added to it, and kept there also when the time is up.
    QVector<QPoint> pressesUpTo(XWindow probe, const QPoint& sentinel, int timeoutMs = 10000,
        QVector<QPoint>* received = nullptr) const;

    // Polls until condition holds; false after timeoutMs.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    bool startWindowManager(const QString& wm);
    // Maps a window and waits a second for the window manager to show it.
    bool mapsWindowsPromptly() const;
    // Mapped, and so are all the windows it lies in (a window manager's frame).
    bool isViewable(XWindow window) const;
    void collectWindowsOf(qint64 pid, XWindow parent, QVector<XWindow>& found) const;
    // Bottom to top, as they are stacked.
    QVector<XWindow> viewableChildren(XWindow parent) const;
    QPair<unsigned int, unsigned int> keyAndModifiers(const QStringList& keysyms) const;
    void collectTrayIcons(XWindow parent, bool inTray, QVector<XWindow>& found) const;
    XWindow topLevelOf(XWindow window) const;
    qint64 cardinal(XWindow window, const char* property) const;
    bool selectionOwned(const QByteArray& selection) const;
    // Waits for an event of this connection that matches; other events stay queued.
    bool waitForEvent(const std::function<bool(const XEvent& event)>& matches, int timeoutMs) const;
    bool startServer(const QSize& screen, Server kind);
    bool writeDummyConfig(const QSize& screen);
    bool xrandr(const QStringList& arguments, QString* output = nullptr);
    QStringList monitorArguments(int output);
    // Through xrandr, or changeItself where given; retried, the window manager's layout told
    // again, where the monitors do not end as asked.
    bool changeMonitors(
        const QStringList& change, const std::function<bool()>& changeItself = nullptr);
    bool switchOffInPlace(int output);
    QString expectedMonitors() const;
    static QString describeMonitors(const QString& listing);
    void waitForScreensTaken() const;

    ServerProcess server;
    QProcess compositor;
    QProcess tray;
    ProcessGroup windowManagerProcess;
    QTemporaryDir runtimeDir;
    QTemporaryDir serverDir;
    // The video modes the server knows by name.
    QStringList modes;
    // The monitors as the test asked for them.
    QMap<int, QRect> monitorAreas;
    QSet<int> usedOutputs;
    int primaryOutput = 0;
    QString wmName;
    mutable XWindow syncWindow = 0;
    Display* display = nullptr;
    QString name;
    QString error;
};
