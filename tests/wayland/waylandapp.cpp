/*
 * Runs a private copy of the noctavel executable as a client of a test's Wayland session and
 * gathers what it writes. The constructor builds the environment around a temporary home; a test
 * can change that environment or write the settings file before start(), which copies the binary
 * and launches it. The static functions turn the rectangle of a shown region into points to click.
 */
#include "waylandapp.h"

#include "waylandsession.h"

#include <QDir>
#include <QFile>

WaylandApp::WaylandApp(const WaylandSession& session)
{
    const QString runtime = home.filePath(QStringLiteral(".runtime"));
    QDir().mkpath(runtime);
    // A runtime directory has to be accessible to its owner alone; mkpath() leaves the mode to the
    // umask.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env = session.clientEnvironment(runtime);
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    process.setProcessChannelMode(QProcess::MergedChannels);
}

WaylandApp::~WaylandApp()
{
    // The wait lets the program end before the members, and with them its home directory, are
    // destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QByteArray withoutShortcuts(const QByteArray& settings)
{
    // The leading newline keeps the section header on a line of its own even when settings does
    // not end with one.
    return settings + "\n[shortcuts]\ntoggle=\nopacityUp=\nopacityDown=\nmode=\n";
}

void WaylandApp::writeIni(const QByteArray& content) const
{
    QFile file(iniPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(withoutShortcuts(content));
}

bool WaylandApp::start(const QStringList& arguments)
{
    const QString copy = home.filePath(QStringLiteral("noctavel"));
    // A copy left by an earlier start() is used again, since QFile::copy() fails on an existing
    // target.
    if (!QFile::exists(copy) && !QFile::copy(QStringLiteral(NOCTAVEL_EXE), copy)) {
        error = QStringLiteral("cannot copy " NOCTAVEL_EXE);
        return false;
    }
#ifdef NOCTAVEL_WAYLAND_MODULE
    // The Wayland support lies beside the executable, as in the build.
    const QString module = home.filePath(QStringLiteral("noctavel-wayland.so"));
    if (!QFile::exists(module) && !QFile::copy(QStringLiteral(NOCTAVEL_WAYLAND_MODULE), module)) {
        error = QStringLiteral("cannot copy " NOCTAVEL_WAYLAND_MODULE);
        return false;
    }
#endif
    process.setProcessEnvironment(env);
    process.start(copy, arguments);
    if (!process.waitForStarted(10000)) {
        error = process.errorString();
        return false;
    }
    return true;
}

QString WaylandApp::output()
{
    // Reading drains the process, so the text is added to log and each call returns the whole
    // output so far.
    if (process.isReadable())
        log += QString::fromLocal8Bit(process.readAll());
    return log;
}

bool WaylandApp::waitForCleanExit(int timeoutMs)
{
    const bool finished = process.waitForFinished(timeoutMs);
    output();
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QPoint WaylandApp::closeButton(const QRect& region)
{
    // QRect::right() is the last pixel inside: a region at 100,50 that is 400 wide gives 499 - 9 =
    // 490 and 50 + 11 = 61.
    return QPoint(region.right() - 9, region.top() + 11);
}

QPoint WaylandApp::modeButton(const QRect& region)
{
    return QPoint(region.right() - 35, region.top() + 11);
}

QPoint WaylandApp::handle(const QRect& region)
{
    return QPoint(region.left() + 52 + 40, region.top() + 11);
}

QPoint WaylandApp::sizeGrip(const QRect& region)
{
    return region.bottomRight() - QPoint(4, 4);
}
