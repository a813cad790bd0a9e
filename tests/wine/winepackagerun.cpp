#include "winepackagerun.h"

#include "winesupport.h"
#include "xsession.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTest>

QProcessEnvironment wineEnvironment(const QString& prefix, const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Without Mono and Gecko wineboot would offer to download them; winemenubuilder would copy
    // the prefix's shortcuts and file types into this machine's desktop menus.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"),
        QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WINEPATH"));
    return env;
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

WinePackageRun::WinePackageRun(const XSession& x, const Installed& installed, const QString& wine,
    const QProcessEnvironment& environment)
    : x(x)
    , app(x)
    , folder(installed.folder)
    , exe(installed.windowsPath)
{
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
