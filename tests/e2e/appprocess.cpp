#include "appprocess.h"

#include "requiredtools.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>

AppProcess::AppProcess(const XSession& x)
    : x(x)
    , env(QProcessEnvironment::systemEnvironment())
{
    env.insert(QStringLiteral("DISPLAY"), x.displayName());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const QString runtime = home.filePath(QStringLiteral(".runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    process.setProcessChannelMode(QProcess::MergedChannels);
}

AppProcess::~AppProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void AppProcess::writeIni(const QByteArray& content) const
{
    QFile file(iniPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

void AppProcess::runAsNobody(const QString& userHome)
{
    asNobody = true;
    const QString userDir = userHome.isEmpty() ? home.path() : userHome;
    env.insert(QStringLiteral("HOME"), userDir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), userDir + QStringLiteral("/.config"));
    if (!runsAsRoot())
        return;
    error = missingTools({ QStringLiteral("setpriv") });
    for (const QString& path : { home.path(), env.value(QStringLiteral("XDG_RUNTIME_DIR")) }) {
        if (!handToUnprivilegedUser(path))
            error = QStringLiteral("cannot hand %1 to nobody").arg(path);
    }
}

QString AppProcess::program()
{
    if (!executable.isEmpty())
        return executable;
    const QString copy = home.filePath(QStringLiteral("noctavel"));
    if (!QFile::exists(copy) && !QFile::copy(QStringLiteral(NOCTAVEL_EXE), copy))
        error = QStringLiteral("cannot copy " NOCTAVEL_EXE);
    return copy;
}

bool AppProcess::start(const QStringList& arguments)
{
    if (!error.isEmpty())
        return false;
    const QString path = program();
    process.setProcessEnvironment(env);
    if (asNobody)
        startUnprivileged(process, path, arguments);
    else
        process.start(path, arguments);
    return waitForWindows();
}

bool AppProcess::startWithRawArgument(const QByteArray& argument)
{
    // QProcess takes text; the shell's printf turns octal escapes back into the exact bytes,
    // and exec keeps the pid.
    QByteArray escaped;
    for (const char byte : argument)
        escaped += QByteArray("\\0") + QByteArray::number(uchar(byte), 8).rightJustified(3, '0');
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%b' \"$1\")\""), program(),
            QString::fromLatin1(escaped) });
    return waitForWindows();
}

bool AppProcess::waitForWindows()
{
    if (!process.waitForStarted(10000)) {
        error = process.errorString();
        return false;
    }
    if (!XSession::waitFor([&] { return bar() && overlay(); }, 20000)) {
        process.waitForReadyRead(100);
        log += QString::fromLocal8Bit(process.readAll());
        error = QStringLiteral("the bar and the overlay were not mapped: ") + log;
        return false;
    }
    x.syncWithWindowManager();
    return answerCompositorNotice();
}

bool AppProcess::answerCompositorNotice()
{
    // Under a Wayland session the Wayland compositor composites every window.
    if (compositorNotice != CompositorNotice::Answered || x.compositing()
        || env.contains(QStringLiteral("WAYLAND_DISPLAY")))
        return true;
    XWindow box = 0;
    if (!XSession::waitFor([&] { return (box = compositorNoticeBox()) != 0; })) {
        error = QStringLiteral("no notice said that no compositor runs");
        return false;
    }
    x.requestClose(box);
    if (!XSession::waitFor([&] { return !compositorNoticeBox(); })) {
        error = QStringLiteral("the notice that no compositor runs did not close");
        return false;
    }
    x.syncWithWindowManager();
    return true;
}

// Qt makes every parentless dialog transient for its hidden group leader, so the bar is the
// window that is transient for none of the program's mapped windows, and the overlay the one
// transient for the bar. The tray icon is transient for none either, but docked.
XWindow AppProcess::bar() const
{
    const QVector<XWindow> windows = x.windowsOf(process.processId());
    const QVector<XWindow> icons = x.trayIcons();
    for (XWindow window : windows) {
        if (!windows.contains(x.transientFor(window)) && !icons.contains(window))
            return window;
    }
    return 0;
}

XWindow AppProcess::trayIcon() const
{
    const QVector<XWindow> windows = x.windowsOf(process.processId());
    for (XWindow icon : x.trayIcons()) {
        if (windows.contains(icon))
            return icon;
    }
    return 0;
}

// Notices and boxes are transient for the bar too, but titled.
XWindow AppProcess::overlay() const
{
    const XWindow owner = bar();
    if (!owner)
        return 0;
    for (XWindow window : x.windowsOf(process.processId())) {
        if (x.transientFor(window) == owner && x.geometry(window).top() != x.geometry(owner).top()
            && x.title(window) == x.title(owner))
            return window;
    }
    return 0;
}

bool AppProcess::overlayAtOpacity(double opacity) const
{
    const XWindow window = overlay();
    return window && qAbs(x.opacity(window) - opacity) < 0.002;
}

XWindow AppProcess::compositorNoticeBox() const
{
    for (XWindow window : x.windowsOf(process.processId())) {
        if (x.role(window) == QLatin1String("compositor-notice"))
            return window;
    }
    return 0;
}

QPoint AppProcess::closeButton() const
{
    const QRect bar = barGeometry();
    return QPoint(bar.right() - 9, bar.top() + 11);
}

QPoint AppProcess::modeButton() const
{
    const QRect bar = barGeometry();
    return QPoint(bar.right() - 35, bar.top() + 11);
}

QPoint AppProcess::aboutButton() const
{
    const QRect bar = barGeometry();
    return QPoint(bar.left() + 10, bar.top() + 11);
}

QPoint AppProcess::aboutQtButton() const
{
    const QRect bar = barGeometry();
    return QPoint(bar.left() + 36, bar.top() + 11);
}

QPoint AppProcess::handle() const
{
    const QRect bar = barGeometry();
    return QPoint(bar.left() + 52 + 40, bar.top() + 11);
}

QPoint AppProcess::sizeGrip() const
{
    return overlayGeometry().bottomRight() - QPoint(4, 4);
}

XWindow AppProcess::windowTitled(const QString& title) const
{
    for (XWindow window : x.windowsOf(process.processId())) {
        if (x.title(window) == title)
            return window;
    }
    return 0;
}

bool AppProcess::catchUp() const
{
    const XWindow window = bar();
    return window && x.ping(window) && x.ping(window);
}

bool AppProcess::closeWithButton(int timeoutMs)
{
    x.clickUntil(closeButton(), [&] { return !bar(); });
    return waitForCleanExit(timeoutMs);
}

bool AppProcess::waitForCleanExit(int timeoutMs)
{
    const bool finished = process.waitForFinished(timeoutMs);
    if (process.isReadable())
        log += QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

qint64 AppProcess::residentKiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}
