#pragma once

#include "xsession.h"

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

class RemoteDesktopInput;
class WaylandInput;

// A headless Wayland compositor of the test's own, as a user's session runs it, with its
// XWayland, its own runtime directory and, where it needs one, its own session bus: sway
// (wlroots), KWin, mutter (GNOME) or weston. NOCTAVEL_WAYLAND_COMPOSITOR names it ("sway",
// "kwin", "mutter", "weston"). What the compositor shows comes from its own screenshots
// (wlr-screencopy through grim under sway, KWin's ScreenShot2), and the pointer moves through its
// own protocol for injected input (mutter's RemoteDesktop): what a user sees and does. Everything
// it starts ends with it.
class WaylandSession
{
public:
    enum class Compositor
    {
        Sway,
        KWin,
        Mutter,
        Weston
    };
    // From NOCTAVEL_WAYLAND_COMPOSITOR; sway when it is unset.
    static Compositor fromEnvironment();

    // outputs of size, side by side from 0,0.
    explicit WaylandSession(Compositor compositor, int outputs = 1, QSize size = QSize(1920, 1080));
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    bool isReady() const { return ready; }
    QString failure() const { return error; }
    Compositor compositor() const { return kind; }
    QString name() const;
    // Whether the compositor offers zwlr_layer_shell_v1, so that Noctavel runs natively.
    bool offersLayerShell() const { return kind == Compositor::Sway || kind == Compositor::KWin; }
    // Screenshots and injected input, where the compositor has them.
    bool canGrab() const { return kind == Compositor::Sway || kind == Compositor::KWin; }
    bool canInject() const { return kind != Compositor::Weston; }

    // The socket's full path, as WAYLAND_DISPLAY.
    QString socket() const { return socketPath; }
    QString xDisplay() const { return xName; }
    // What a client of this session runs with: WAYLAND_DISPLAY, DISPLAY (XWayland), its own
    // runtime directory, and no QT_QPA_PLATFORM.
    QProcessEnvironment clientEnvironment(const QString& runtimeDir) const;

    // The outputs switched on, in compositor coordinates, in the order they were made.
    QVector<QRect> outputs() const;
    // Switches output number index (from 0) on at area or off, as a monitor plugged in or
    // unplugged: sway makes new outputs; KWin switches those it was started with. True once the
    // compositor reports the outputs as asked.
    bool setOutput(int index, const QRect& area);
    bool removeOutput(int index);

    // Where the compositor puts a new ordinary window: on the output the user works on, which
    // is sway's focused output and KWin's output under the pointer.
    bool focusOutput(int index);

    // What the compositor shows in area (compositor coordinates).
    QImage grab(const QRect& area);
    // Moves the compositor's pointer (absolute, over all outputs) and presses its left button.
    bool movePointer(const QPoint& to);
    // Relative, as a mouse moves.
    bool movePointerBy(const QPoint& offset);
    bool pressButton();
    bool releaseButton();
    bool click(const QPoint& at);
    // Out of every screenshot: the software cursor is drawn into them.
    bool parkPointer();

private:
    bool startSway(int outputs, QSize size);
    bool startKWin(int outputs, QSize size);
    bool startMutter(int outputs, QSize size);
    bool startWeston(int outputs, QSize size);
    bool startBus();
    bool startCompositor(const QString& program, const QStringList& arguments,
        const QProcessEnvironment& env, bool unprivileged);
    // Waits for the compositor to write what it was asked to into file, or to say it in its log.
    QString waitForFile(const QString& file, int timeoutMs = 30000);
    QString waitForLog(const QRegularExpression& line, int timeoutMs = 30000);
    bool connectInput();
    bool swaymsg(const QStringList& arguments, QString* output = nullptr);
    bool kscreenDoctor(const QStringList& arguments, QString* output = nullptr);
    bool waitForKWinOutputs();
    QString swaySocket() const;
    QRect layout() const;
    QImage grabWithGrim(const QRect& area);
    QImage grabFromKWin(const QRect& area);

    Compositor kind;
    QTemporaryDir runtimeDir;
    ProcessGroup compositorProcess;
    ProcessGroup bus;
    QString busAddress;
    QString socketPath;
    QString xName;
    QVector<QRect> areas;
    QVector<bool> switchedOn;
    std::unique_ptr<WaylandInput> input;
    std::unique_ptr<RemoteDesktopInput> remoteDesktop;
    bool ready = false;
    QString error;
};
