#pragma once

#include "xsession.h"

#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

// The real noctavel executable, copied into a directory of its own (so its settings file is
// there) and run on a private X server.
class AppProcess
{
public:
    explicit AppProcess(const XSession& x);
    ~AppProcess();

    // The directory that holds the copy of the executable and its noctavel.ini.
    QString dir() const { return home.path(); }
    QString iniPath() const { return home.filePath(QStringLiteral("noctavel.ini")); }
    void writeIni(const QByteArray& content) const;
    QProcessEnvironment& environment() { return env; }
    // What the program writes, and what it starts writes, goes into file instead of output().
    void writeOutputTo(const QString& file) { process.setStandardOutputFile(file); }
    // Runs this executable where it lies instead of a copy of the one just built.
    void useExecutable(const QString& path) { executable = path; }
    // Runs as nobody, the way a normal user runs an installed program (root ignores
    // permissions), with HOME and the configuration in userHome (by default dir()).
    void runAsNobody(const QString& userHome = QString());

    // Where no compositor runs the overlay shows solid black, and the Linux program says so in a
    // notice below the bar. start() answers it as a user does, unless a test looks at it itself
    // or runs a program that never shows it (the Windows build under Wine).
    enum class CompositorNotice
    {
        Answered,
        Kept,
        NeverShown
    };
    void setCompositorNotice(CompositorNotice handling) { compositorNotice = handling; }
    // The notice, or 0.
    XWindow compositorNoticeBox() const;

    // Starts the program and waits until the bar and the overlay are mapped.
    bool start(const QStringList& arguments = {});
    // The same with one argument given as raw bytes, which need not be text in any encoding.
    bool startWithRawArgument(const QByteArray& argument);
    QString failure() const { return error; }
    qint64 pid() const { return process.processId(); }
    // The program's resident memory in KiB, or -1.
    qint64 residentKiB() const;

    // Looked up afresh: every mode change maps a new overlay.
    XWindow bar() const;
    XWindow overlay() const;
    // The program's icon docked in a tray, or 0.
    XWindow trayIcon() const;
    // Whether an overlay is mapped at this opacity (Qt stores it rounded).
    bool overlayAtOpacity(double opacity) const;
    QRect barGeometry() const { return x.geometry(bar()); }
    QRect overlayGeometry() const { return x.geometry(overlay()); }
    // The bar's controls, from its right end and left edge (Fusion lays them out 6 px apart).
    QPoint closeButton() const;
    QPoint modeButton() const;
    QPoint aboutButton() const;
    QPoint aboutQtButton() const;
    QPoint handle() const;
    QPoint sizeGrip() const;
    // A mapped window of the program with this title, or 0.
    XWindow windowTitled(const QString& title) const;

    // Pings the program twice. After the first answer it has handled everything sent to it
    // before; after the second, also whatever it had queued for itself by then, such as the
    // launch it schedules at start.
    bool catchUp() const;

    // Clicks the close button until the bar is gone, then waits for the process to end; true
    // when it exited normally with exit code 0.
    bool closeWithButton(int timeoutMs = 10000);
    // Waits for the process to end; true when it exited normally with exit code 0.
    bool waitForCleanExit(int timeoutMs = 10000);
    QString output() const { return log; }

private:
    const XSession& x;
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess process;
    QString executable;
    bool asNobody = false;
    CompositorNotice compositorNotice = CompositorNotice::Answered;
    QString error;
    QString log;

    QString program();
    bool waitForWindows();
    bool answerCompositorNotice();
};
