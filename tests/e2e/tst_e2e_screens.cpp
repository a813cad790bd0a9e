// The region while the screens change, on a real Xorg with the dummy driver: monitors unplugged,
// plugged in and switched to another resolution while the program runs, with no window manager
// and under each one (NOCTAVEL_E2E_WM). Window managers move windows by themselves when the
// screens change, and openbox and xfwm4 push a window that spans two monitors onto one: the
// region stays whole and on the screens, and what is shown is what is saved.

#include "appprocess.h"
#include "defaultshortcuts.h"
#include "inientries.h"
#include "screenchanges.h"
#include "xsession.h"

#include <QtTest>

#include <csignal>
#include <memory>

class TestE2eScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void regionWholeWhileScreensChange_data();
    void regionWholeWhileScreensChange();
    void savedWhileAwayIsTheHome_data();
    void savedWhileAwayIsTheHome();
    void eachLayoutKeepsItsHome();
    void unchangedScreensLeaveTheFileAsItWas();
    void aFlappingMonitorLeavesTheRegionHome();
    void modeSwitchesKeepARegionAcrossMonitors();
    void hiddenDimmingStaysHiddenWhileMonitorsComeBack();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eScreens::initTestCase()
{
    x = std::make_unique<XSession>(QSize(1920, 1080), XSession::Server::XorgDummy);
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eScreens::init()
{
    QVERIFY2(setTwoMonitors(*x), qPrintable(x->failure()));
}

void TestE2eScreens::regionWholeWhileScreensChange_data()
{
    addScreenChangeRows(x->windowManager() == QLatin1String("xfwm4") ? 7 : 0);
}

void TestE2eScreens::regionWholeWhileScreensChange()
{
    QFETCH(QRect, stored);
    QFETCH(bool, adjust);
    QFETCH(ScreenChange, change);
    QFETCH(QRect, away);
    QFETCH(QRect, shown);

    AppProcess app(*x);
    app.writeIni(regionIni(stored.x(), stored.y(), stored.width(), stored.height(), adjust));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(XSession::waitFor([&] { return showsRegion(app, stored); }),
        qPrintable(describeWindows(app)));

    // Back above what the user has open, after no monitor showed anything: a window of another
    // program's, mapped and raised after the dimming was.
    XWindow other = 0;
    if (change == ScreenChange::AllOffAndBack) {
        other = x->createProbe(QRect(100, 100, 1200, 800), qRgb(255, 255, 255),
            x->hasWindowManager() ? XSession::Probe::Managed : XSession::Probe::Unmanaged);
        x->activate(other);
    }
    QString failure;
    const auto whileAway = [&] {
        if (away.isValid())
            return keepsShowing(app, away, &failure);
        qInfo("while no monitor shows them: %s", qPrintable(describeWindows(app)));
        return true;
    };
    QVERIFY2(applyScreenChange(*x, change, nullptr, whileAway),
        qPrintable(failure.isEmpty() ? x->failure() : failure));
    QVERIFY2(keepsShowing(app, shown, &failure), qPrintable(failure));
    if (other) {
        QVERIFY(XSession::waitFor(
            [&] { return x->isAbove(app.bar(), other) && x->isAbove(app.overlay(), other); }));
        x->destroyWindow(other);
    }

    // What the user set, wherever the monitors took it meanwhile.
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describeRect(stored));
}

void TestE2eScreens::savedWhileAwayIsTheHome_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::addColumn<bool>("everyMonitorOff");
    for (bool adjust : { true, false }) {
        const char* mode = adjust ? "adjust mode" : "fixed mode";
        QTest::addRow("its monitor unplugged, %s", mode) << adjust << false;
        QTest::addRow("every monitor off, %s", mode) << adjust << true;
    }
}

// A logout while the region is away from home, or while no monitor shows it at all, saves the
// home: the next start fits that to whatever monitors it finds.
void TestE2eScreens::savedWhileAwayIsTheHome()
{
    QFETCH(bool, adjust);
    QFETCH(bool, everyMonitorOff);

    const QRect home(2300, 300, 700, 500);
    AppProcess app(*x);
    app.writeIni(regionIni(home.x(), home.y(), home.width(), home.height(), adjust));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QString failure;
    QVERIFY2(keepsShowing(app, home, &failure), qPrintable(failure));
    QVERIFY2(x->unplugMonitor(1), qPrintable(x->failure()));
    QVERIFY2(keepsShowing(app, QRect(1220, 300, 700, 500), &failure), qPrintable(failure));
    if (everyMonitorOff) {
        QVERIFY2(x->unplugMonitor(0), qPrintable(x->failure()));
        // Whatever the window manager does with the windows meanwhile.
        QTest::qWait(1500);
    }

    QCOMPARE(::kill(pid_t(app.pid()), SIGTERM), 0);
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describeRect(home));
}

// Docked and undocked: the region the user set with each set of monitors comes back with them,
// in this run and the next.
void TestE2eScreens::eachLayoutKeepsItsHome()
{
    const QRect desk(2300, 300, 700, 500);
    const QRect laptop(320, 400, 700, 500);
    AppProcess app(*x);
    app.writeIni(regionIni(desk.x(), desk.y(), desk.width(), desk.height(), true));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QString failure;
    QVERIFY2(keepsShowing(app, desk, &failure), qPrintable(failure));

    QVERIFY2(x->unplugMonitor(1), qPrintable(x->failure()));
    const QRect fitted(1220, 300, 700, 500);
    QVERIFY2(keepsShowing(app, fitted, &failure), qPrintable(failure));
    const QPoint offset = laptop.topLeft() - fitted.topLeft();
    QVERIFY(x->dragInSteps(app.handle(), offset, 6,
        [&](QPoint travelled) { return showsRegion(app, fitted.translated(travelled)); }));
    QVERIFY2(keepsShowing(app, laptop, &failure), qPrintable(failure));
    QVERIFY2(x->setMonitor(1, QRect(1920, 0, 1280, 1024)), qPrintable(x->failure()));
    QVERIFY2(keepsShowing(app, desk, &failure), qPrintable(failure));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), describeRect(desk));
    QCOMPARE(saved.value("screenLayouts/inUse"),
        QStringLiteral("DUMMY0 1920x1080+0+0 | DUMMY1 1280x1024+1920+0"));
    QCOMPARE(saved.value("screenLayouts/1\\screens"), QStringLiteral("DUMMY0 1920x1080+0+0"));
    QCOMPARE(saved.value("screenLayouts/1\\region"), QStringLiteral("320 400 700 500"));

    // Started again on the laptop alone, and once more at the desk.
    QVERIFY2(x->unplugMonitor(1), qPrintable(x->failure()));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(keepsShowing(app, laptop, &failure), qPrintable(failure));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), describeRect(laptop));
    QCOMPARE(saved.value("screenLayouts/inUse"), QStringLiteral("DUMMY0 1920x1080+0+0"));

    QVERIFY2(setTwoMonitors(*x), qPrintable(x->failure()));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(keepsShowing(app, desk, &failure), qPrintable(failure));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describeRect(desk));
}

// Where the monitors never changed the settings file holds what it always held: a save
// over a file the program wrote itself leaves it as it was, byte for byte.
void TestE2eScreens::unchangedScreensLeaveTheFileAsItWas()
{
    AppProcess app(*x);
    app.writeIni(regionIni(1500, 300, 900, 500, false));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QFile file(app.iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    QVERIFY(!first.contains("screenLayouts"));

    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), first);
}

// A loose cable: the second monitor gone and back a hundred times while the program runs.
void TestE2eScreens::aFlappingMonitorLeavesTheRegionHome()
{
    const QRect home(2300, 300, 700, 500);
    AppProcess app(*x);
    app.writeIni(regionIni(home.x(), home.y(), home.width(), home.height(), true));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QString failure;
    QVERIFY2(keepsShowing(app, home, &failure), qPrintable(failure));
    const int windows = x->windowsOf(app.pid()).size();
    const qint64 before = app.residentKiB();

    for (int i = 0; i < 100; ++i) {
        QVERIFY2(x->unplugMonitor(1), qPrintable(x->failure()));
        QVERIFY2(x->setMonitor(1, QRect(1920, 0, 1280, 1024)), qPrintable(x->failure()));
    }
    QVERIFY2(keepsShowing(app, home, &failure), qPrintable(failure));
    QCOMPARE(x->windowsOf(app.pid()).size(), windows);
    qInfo("resident memory: %lld KiB before, %lld KiB after", before, app.residentKiB());
#ifndef NOCTAVEL_SANITIZED
    QVERIFY2(app.residentKiB() - before < 4096, "memory grows with every change of the monitors");
#endif
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describeRect(home));
}

// Every switch maps a new overlay, which openbox and xfwm4 would push onto one monitor.
void TestE2eScreens::modeSwitchesKeepARegionAcrossMonitors()
{
    const QRect across(1500, 300, 900, 500);
    AppProcess app(*x);
    app.writeIni(regionIni(across.x(), across.y(), across.width(), across.height(), false));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(XSession::waitFor([&] { return showsRegion(app, across); }),
        qPrintable(describeWindows(app)));

    for (int i = 0; i < 3; ++i) {
        const XWindow before = app.overlay();
        QVERIFY(x->clickUntil(app.modeButton(), [&] {
            const XWindow now = app.overlay();
            return now && now != before;
        }));
        QVERIFY2(XSession::waitFor([&] { return showsRegion(app, across); }),
            qPrintable(describeWindows(app)));
        QVERIFY2(!XSession::waitFor([&] { return !showsRegion(app, across); }, 1000),
            qPrintable(describeWindows(app)));
    }

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), describeRect(across));
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("true"));
}

// Hidden with the toggle shortcut, the dimming stays hidden while every monitor goes and comes
// back, and shows where it was once the shortcut shows it again.
void TestE2eScreens::hiddenDimmingStaysHiddenWhileMonitorsComeBack()
{
    const QRect home(300, 200, 700, 500);
    AppProcess app(*x);
    app.writeIni(regionIni(home.x(), home.y(), home.width(), home.height(), false));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QString failure;
    QVERIFY2(keepsShowing(app, home, &failure), qPrintable(failure));
    // The server counts the modifiers of the test's keyboard from its second key on, and tells
    // programs of the keyboard at its first.
    x->pressKeys({ QStringLiteral("Shift_L") });
    QVERIFY(app.catchUp());
    x->pressKeys(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return !app.bar() && !app.overlay(); }));
    QVERIFY2(applyScreenChange(*x, ScreenChange::AllOffAndBack), qPrintable(x->failure()));
    // The program takes the screens once they have settled for a quarter of a second.
    QTest::qWait(1500);
    QVERIFY2(!app.bar() && !app.overlay(), qPrintable(describeWindows(app)));
    x->pressKeys(toggleKeys);
    QVERIFY2(keepsShowing(app, home, &failure), qPrintable(failure));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

QTEST_GUILESS_MAIN(TestE2eScreens)
#include "tst_e2e_screens.moc"
