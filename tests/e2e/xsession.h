#pragma once

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QVector>

#include <functional>

typedef struct _XDisplay Display;
typedef unsigned long XWindow;

// A private X server (Xvfb, no window manager) and a client connection to it that looks at
// windows from outside and injects real pointer input through XTEST.
class XSession
{
public:
    explicit XSession(const QSize& screen = QSize(1920, 1080));
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool isReady() const { return display != nullptr; }
    QString displayName() const { return name; }
    QString failure() const { return error; }

    // The mapped top-level windows whose _NET_WM_PID is pid, in stacking order.
    QVector<XWindow> windowsOf(qint64 pid) const;
    // Map events as the server sends them, for timing a start from outside: watchMaps() before
    // the program starts, then waitForMaps() until count windows of pid have been mapped.
    void watchMaps() const;
    bool waitForMaps(qint64 pid, int count, int timeoutMs = 20000) const;
    QRect geometry(XWindow window) const;
    XWindow transientFor(XWindow window) const;
    // _NET_WM_WINDOW_OPACITY as a fraction, or -1 when the window has none.
    double opacity(XWindow window) const;

    void movePointer(const QPoint& to) const;
    void pressButton(int button = 1) const;
    void releaseButton(int button = 1) const;
    void click(const QPoint& at, int button = 1) const;

    // A plain window that records the button presses it receives.
    XWindow createProbe(const QRect& area) const;
    bool probeWasClicked(XWindow probe) const;

    // Polls until condition holds; false after timeoutMs.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    qint64 cardinal(XWindow window, const char* property) const;

    QProcess server;
    Display* display = nullptr;
    QString name;
    QString error;
};
