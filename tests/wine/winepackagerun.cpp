#include "winepackagerun.h"

#include "winesupport.h"
#include "xsession.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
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

bool unpackGivenPackage(const QString& dir, QString* wine, QString* failure)
{
    const QString package = qEnvironmentVariable("NOCTAVEL_WINDOWS_ZIP");
    if (package.isEmpty())
        return false;
    *wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (!QFileInfo::exists(package))
        *failure = package + QStringLiteral(" does not exist");
    else if (wine->isEmpty())
        *failure = QStringLiteral("wine is not installed");
    else if (!unpackPackage(package, dir))
        *failure = QStringLiteral("cannot unpack ") + package;
    return failure->isEmpty();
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
    app.setCompositorNotice(AppProcess::CompositorNotice::NeverShown);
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
    app.setCompositorNotice(AppProcess::CompositorNotice::NeverShown);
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
    // Under load Wine now and then lets a click on the close button go astray (seen once just
    // after another primary moved its coordinates): a hand clicks again.
    for (int attempt = 0; attempt < 3 && app.bar(); ++attempt) {
        click(app.closeButton());
        XSession::waitFor([&] { return !app.bar(); }, 10000);
    }
    return app.waitForCleanExit(wineTimeoutMs);
}

bool WinePackageRun::closeAnsweringTheBox()
{
    const XWindow bar = app.bar();
    click(app.closeButton());
    XWindow box = 0;
    const bool shown = XSession::waitFor(
        [&] {
            box = app.windowTitled(QStringLiteral("Noctavel"));
            return box && !x.windowsOf(app.pid()).contains(bar);
        },
        wineTimeoutMs);
    if (!shown || app.waitForCleanExit(500))
        return false;
    x.activate(box);
    if (!XSession::waitFor([&] { return x.hasFocus(box); }))
        return false;
    x.pressKeys({ QStringLiteral("Return") });
    return app.waitForCleanExit(wineTimeoutMs);
}
