#include "winepackagerun.h"

#include "winesupport.h"
#include "xsession.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

bool packageGiven()
{
    return !qEnvironmentVariableIsEmpty("NOCTAVEL_WINDOWS_ZIP");
}

QString unpackGivenPackage(const QString& dir, QString* wine)
{
    const QString package = qEnvironmentVariable("NOCTAVEL_WINDOWS_ZIP");
    if (!QFileInfo::exists(package))
        return package + QStringLiteral(" does not exist");
    *wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine->isEmpty())
        return QStringLiteral("wine is not installed");
    if (!unpackPackage(package, dir))
        return QStringLiteral("cannot unpack ") + package;
    return QString();
}

QProcessEnvironment wineEnvironment(const QString& prefix, const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Without Mono and Gecko wineboot would offer to download them.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WINEPATH"));
    return env;
}

QString freshPrefix(const QString& wine, const QProcessEnvironment& environment)
{
    endWineServer(environment);
    const QString prefix = environment.value(QStringLiteral("WINEPREFIX"));
    if (!QDir(prefix).removeRecursively())
        return QStringLiteral("cannot remove ") + prefix;
    QProcess wineboot;
    wineboot.setProcessEnvironment(environment);
    wineboot.setProcessChannelMode(QProcess::MergedChannels);
    wineboot.start(wine, { QStringLiteral("wineboot"), QStringLiteral("-i") });
    if (!wineboot.waitForFinished(120000) || wineboot.exitStatus() != QProcess::NormalExit
        || wineboot.exitCode() != 0)
        return QStringLiteral("wineboot failed: ") + QString::fromLocal8Bit(wineboot.readAll());
    return QString();
}

void endWineServer(const QProcessEnvironment& environment)
{
    QProcess wineserver;
    wineserver.setProcessEnvironment(environment);
    wineserver.start(QStringLiteral("wineserver"), { QStringLiteral("-k") });
    wineserver.waitForFinished();
}

WinePackageRun::WinePackageRun(const XSession& x, const QString& pristine, const QString& wine,
    const QProcessEnvironment& environment)
    : x(x)
    , app(x)
{
    run(QStringLiteral("cp"), { QStringLiteral("-a"), pristine + "/.", app.dir() });
    QDirIterator it(
        app.dir(), { QStringLiteral("noctavel.exe") }, QDir::Files, QDirIterator::Subdirectories);
    exe = it.hasNext() ? it.next() : QString();
    folder = QFileInfo(exe).path();
    app.useExecutable(wine);
    app.environment() = environment;
}

void WinePackageRun::click(const QPoint& at) const
{
    x.movePointer(at);
    QTest::qWait(50);
    x.pressButton();
    x.releaseButton();
}

bool WinePackageRun::closeCleanly()
{
    click(app.closeButton());
    return app.waitForCleanExit(wineTimeoutMs);
}
