// The Windows package under Wine on Xorg with the dummy driver, whose monitors come and go
// while noctavel.exe runs, as in tst_e2e_screens. Wine follows the server's monitors (its
// monitor list changes) but tells no program: after every change a helper sends the program's
// windows WM_DISPLAYCHANGE, as Windows does. Unlike Windows, Wine moves no window off a monitor
// that went away, and keeps windows where they are in Windows' coordinates, which start at the
// primary monitor, when another monitor becomes the primary: what keeps the region whole and in
// place is the program's own doing.
//
// The package comes from NOCTAVEL_WINDOWS_ZIP; without it every test is skipped.

#include "appprocess.h"
#include "inientries.h"
#include "screenchanges.h"
#include "winepackagerun.h"
#include "winesupport.h"
#include "xsession.h"

#include <QtTest>

#include <memory>

class TestWineScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void wineTellsTheProgramNothing();
    void regionWholeWhileScreensChange_data();
    void regionWholeWhileScreensChange();
    void savedWhileAwayIsTheHome();

private:
    QProcessEnvironment environment() const
    {
        return wineEnvironment(QStringLiteral(NOCTAVEL_WINEPREFIX), x->displayName());
    }
    bool sendDisplayChange() const;

    std::unique_ptr<XSession> x;
    QTemporaryDir pristine;
    QString wine;
};

void TestWineScreens::initTestCase()
{
    QString failure;
    if (!unpackGivenPackage(pristine.path(), &wine, &failure)) {
        if (failure.isEmpty())
            QSKIP(noPackageGiven);
        QFAIL(qPrintable(failure));
    }
    x = std::make_unique<XSession>(QSize(1920, 1080), XSession::Server::XorgDummy);
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    QVERIFY2(makeFreshPrefix(environment()), "cannot prepare a Wine prefix");
}

void TestWineScreens::cleanupTestCase()
{
    if (x)
        stopWineServer(environment());
}

void TestWineScreens::init()
{
    QVERIFY2(setTwoMonitors(*x), qPrintable(x->failure()));
}

bool TestWineScreens::sendDisplayChange() const
{
    return runWine(environment(), { QStringLiteral(NOCTAVEL_WINE_DISPLAYCHANGE) });
}

// What Wine cannot show: a program told by the system that the displays changed.
void TestWineScreens::wineTellsTheProgramNothing()
{
    WinePackageRun noctavel(*x, pristine.path(), wine, environment());
    QVERIFY(writeFile(noctavel.ini(), windowsIni(2300, 300, 700, 500, true)));
    QVERIFY2(noctavel.start(), qPrintable(noctavel.app.failure()));
    QVERIFY2(
        XSession::waitFor(
            [&] { return showsRegion(noctavel.app, QRect(2300, 300, 700, 500)); }, wineTimeoutMs),
        qPrintable(describeWindows(noctavel.app)));

    QVERIFY2(applyScreenChange(*x, ScreenChange::SecondUnplugged), qPrintable(x->failure()));
    QEXPECT_FAIL("",
        "Wine 8 follows the X server's monitors but sends no WM_DISPLAYCHANGE (nor anything else) "
        "when they change without it: the program is never told",
        Continue);
    const QRect moved(1220, 300, 700, 500);
    QVERIFY(XSession::waitFor([&] { return showsRegion(noctavel.app, moved); }, 5000));
    // Told as Windows tells it, the program brings the region back.
    QVERIFY(sendDisplayChange());
    QVERIFY2(XSession::waitFor([&] { return showsRegion(noctavel.app, moved); }, wineTimeoutMs),
        qPrintable(describeWindows(noctavel.app)));
    QVERIFY2(noctavel.closeCleanly(), qPrintable(noctavel.app.output()));
}

void TestWineScreens::regionWholeWhileScreensChange_data()
{
    addScreenChangeRows(0, ScreenChange::AllOffAndBack);
}

void TestWineScreens::regionWholeWhileScreensChange()
{
    QFETCH(QRect, stored);
    QFETCH(bool, adjust);
    QFETCH(ScreenChange, change);
    QFETCH(QRect, away);
    QFETCH(QRect, shown);

    WinePackageRun noctavel(*x, pristine.path(), wine, environment());
    QVERIFY(writeFile(noctavel.ini(),
        windowsIni(stored.x(), stored.y(), stored.width(), stored.height(), adjust)));
    QVERIFY2(noctavel.start(), qPrintable(noctavel.app.failure()));
    QVERIFY2(XSession::waitFor([&] { return showsRegion(noctavel.app, stored); }, wineTimeoutMs),
        qPrintable(describeWindows(noctavel.app)));

    QString failure;
    const auto whileAway = [&] {
        return !away.isValid() || keepsShowing(noctavel.app, away, &failure, wineTimeoutMs);
    };
    QVERIFY2(applyScreenChange(
                 *x, change, [&] { return sendDisplayChange(); }, whileAway),
        qPrintable(failure.isEmpty() ? x->failure() : failure));
    QVERIFY2(keepsShowing(noctavel.app, shown, &failure, wineTimeoutMs), qPrintable(failure));

    // The home, in Windows' coordinates, which start at the primary monitor.
    QVERIFY2(noctavel.closeCleanly(), qPrintable(noctavel.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(noctavel.ini())),
        describeRect(stored.translated(-primaryCorner(change))));
}

// Closed while its monitor is unplugged, the program saves the region's home.
void TestWineScreens::savedWhileAwayIsTheHome()
{
    const QRect home(2300, 300, 700, 500);
    WinePackageRun noctavel(*x, pristine.path(), wine, environment());
    QVERIFY(writeFile(
        noctavel.ini(), windowsIni(home.x(), home.y(), home.width(), home.height(), false)));
    QVERIFY2(noctavel.start(), qPrintable(noctavel.app.failure()));
    QString failure;
    QVERIFY2(keepsShowing(noctavel.app, home, &failure, wineTimeoutMs), qPrintable(failure));
    QVERIFY2(
        applyScreenChange(*x, ScreenChange::SecondUnplugged, [&] { return sendDisplayChange(); }),
        qPrintable(x->failure()));
    QVERIFY2(keepsShowing(noctavel.app, QRect(1220, 300, 700, 500), &failure, wineTimeoutMs),
        qPrintable(failure));
    QVERIFY2(noctavel.closeCleanly(), qPrintable(noctavel.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(noctavel.ini())), describeRect(home));
}

QTEST_GUILESS_MAIN(TestWineScreens)
#include "tst_wine_screens.moc"
