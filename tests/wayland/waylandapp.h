#pragma once

#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

class WaylandSession;

// Settings with the global shortcuts turned off: a session of the tests has no desktop portal,
// and the notice that says the shortcuts do not work would lie over the region.
QByteArray withoutShortcuts(const QByteArray& settings);

// The real noctavel executable, copied into a directory of its own (so its settings file is
// there) and started in the Wayland session as the session's own programs are: with
// WAYLAND_DISPLAY and XWayland's DISPLAY, and no platform chosen for it.
class WaylandApp
{
public:
    explicit WaylandApp(const WaylandSession& session);
    ~WaylandApp();

    QString iniPath() const { return home.filePath(QStringLiteral("noctavel.ini")); }
    // content, the global shortcuts turned off (withoutShortcuts()).
    void writeIni(const QByteArray& content) const;
    QProcessEnvironment& environment() { return env; }

    bool start(const QStringList& arguments = {});
    QString failure() const { return error; }
    bool isRunning() const { return process.state() == QProcess::Running; }
    qint64 pid() const { return process.processId(); }
    // Waits for the process to end; true when it exited normally with exit code 0.
    bool waitForCleanExit(int timeoutMs = 10000);
    // What it wrote so far.
    QString output();

    // The bar's controls where the region is shown, from its right end and left edge, as they
    // are laid out (Fusion, 6 px apart).
    static QPoint closeButton(const QRect& region);
    static QPoint modeButton(const QRect& region);
    static QPoint handle(const QRect& region);
    static QPoint sizeGrip(const QRect& region);

private:
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess process;
    QString log;
    QString error;
};
