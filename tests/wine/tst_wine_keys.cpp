// The Windows package's global shortcuts (RegisterHotKey) and tray icon under Wine, in a prefix
// of its own: the keys pressed while another Windows program has the focus, one that program
// registered first, and the icon as Wine docks it in a real XEmbed tray (trayer). Wine is not
// Windows, and the checks of what it does otherwise are marked as expected failures:
// - it sees only the keys that the X server sends to its own windows, so a hotkey does nothing
//   while a program that is not a Windows one has the focus;
// - where one of the program's own windows is active when the dimming hides, it sometimes leaves
//   the second of the two windows it hides mapped on the X server, though Windows counts it as
//   hidden (IsWindowVisible): there the test checks what Windows counts.
//
// The package comes from NOCTAVEL_WINDOWS_ZIP (the ZIP or its unpacked folder); without it
// every test is skipped.

#include "appprocess.h"
#include "defaultshortcuts.h"
#include "inientries.h"
#include "winepackagerun.h"
#include "winesupport.h"
#include "xsession.h"

#include <QtTest>

#include <memory>

class TestWineKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void shortcutsWhileAnotherWindowsProgramHasTheFocus();
    void hotkeyAnotherProgramRegisteredFirst();
    void trayIcon();

private:
    struct WineApp : WinePackageRun
    {
        explicit WineApp(TestWineKeys& test)
            : WinePackageRun(*test.x, test.pristine.path(), test.wine, test.wineEnvironment())
        {
            // Wine hands WINEQT_* to Windows programs as QT_*: the warnings on standard error.
            app.environment().insert(
                QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
            writeFile(ini(), windowsIni(400, 200, 600, 400, false, 0.5));
        }
    };

    QProcessEnvironment wineEnvironment() const
    {
        return ::wineEnvironment(QStringLiteral(NOCTAVEL_WINEPREFIX), x->displayName());
    }
    // The other Windows program, its window up; with hold, holding Ctrl+Alt+Shift+F9.
    bool startOrdinaryProgram(QProcess& program, bool hold);
    // Gives the other program's window the focus and presses the keys.
    void press(const QStringList& keys);
    // How many of noctavel.exe's windows Windows counts as visible.
    int shownWindows();

    std::unique_ptr<XSession> x;
    QTemporaryDir pristine;
    QString wine;
    XWindow ordinary = 0;
};

void TestWineKeys::initTestCase()
{
    QString failure;
    if (!unpackGivenPackage(pristine.path(), &wine, &failure)) {
        if (failure.isEmpty())
            QSKIP(noPackageGiven);
        QFAIL(qPrintable(failure));
    }
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    QVERIFY(makeFreshPrefix(wineEnvironment()));
}

void TestWineKeys::cleanupTestCase()
{
    if (x)
        stopWineServer(wineEnvironment());
}

void TestWineKeys::init()
{
    x->stopTray();
    ordinary = 0;
}

bool TestWineKeys::startOrdinaryProgram(QProcess& program, bool hold)
{
    program.setProcessEnvironment(wineEnvironment());
    QStringList arguments { QStringLiteral(NOCTAVEL_WINE_HOTKEYS), QStringLiteral("window") };
    if (hold)
        arguments << QStringLiteral("hold");
    program.start(wine, arguments);
    if (!XSession::waitFor(
            [&] { return program.canReadLine() || program.waitForReadyRead(10); }, wineTimeoutMs)
        || program.readLine().trimmed() != (hold ? "holding" : "ready"))
        return false;
    return XSession::waitFor(
        [&] {
            const QVector<XWindow> windows = x->windowsOf(program.processId());
            ordinary = windows.isEmpty() ? 0 : windows.first();
            return ordinary != 0;
        },
        wineTimeoutMs);
}

void TestWineKeys::press(const QStringList& keys)
{
    x->activate(ordinary);
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(ordinary); }));
    x->pressKeys(keys);
}

int TestWineKeys::shownWindows()
{
    QProcess helper;
    helper.setProcessEnvironment(wineEnvironment());
    helper.start(wine, { QStringLiteral(NOCTAVEL_WINE_HOTKEYS), QStringLiteral("shown") });
    helper.waitForFinished(wineTimeoutMs);
    bool ok = false;
    const int count = helper.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? count : -1;
}

void TestWineKeys::shortcutsWhileAnotherWindowsProgramHasTheFocus()
{
    WineApp wineApp(*this);
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    QProcess program;
    QVERIFY(startOrdinaryProgram(program, false));

    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return wineApp.app.overlayAtOpacity(0.55); }, wineTimeoutMs));
    press(lighterKeys);
    press(lighterKeys);
    QVERIFY(XSession::waitFor([&] { return wineApp.app.overlayAtOpacity(0.45); }, wineTimeoutMs));

    press(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return shownWindows() == 0; }, wineTimeoutMs));
    QVERIFY(XSession::waitFor(
        [&] { return !wineApp.app.bar() && !wineApp.app.overlay(); }, wineTimeoutMs));
    press(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return shownWindows() == 2; }, wineTimeoutMs));
    QVERIFY(XSession::waitFor(
        [&] {
            return wineApp.app.barGeometry() == QRect(400, 200, 600, 22)
                && wineApp.app.overlayGeometry() == QRect(400, 222, 600, 378);
        },
        wineTimeoutMs));

    // With the bar itself active (see above).
    x->activate(wineApp.app.bar());
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(wineApp.app.bar()); }));
    x->pressKeys(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return shownWindows() == 0; }, wineTimeoutMs));
    press(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return shownWindows() == 2; }, wineTimeoutMs));

    const XWindow fixedOverlay = wineApp.app.overlay();
    press(modeKeys);
    QVERIFY(XSession::waitFor(
        [&] { return wineApp.app.overlay() && wineApp.app.overlay() != fixedOverlay; },
        wineTimeoutMs));

    // With a program that is not a Windows one in the focus, Wine never sees the key.
    const XWindow native = x->createProbe(QRect(1500, 20, 300, 150));
    x->activate(native);
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(native); }));
    x->pressKeys(darkerKeys);
    QEXPECT_FAIL("", "Wine sees only the keys the X server sends to its own windows", Continue);
    QVERIFY(XSession::waitFor([&] { return wineApp.app.overlayAtOpacity(0.5); }, 3000));
    x->destroyWindow(native);

    program.kill();
    program.waitForFinished();
    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    const auto saved = iniEntriesOfFile(wineApp.ini());
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("true"));
    QVERIFY(saved.value("opacity") == "0.45" || saved.value("opacity") == "0.5");
}

void TestWineKeys::hotkeyAnotherProgramRegisteredFirst()
{
    QProcess holder;
    QVERIFY(startOrdinaryProgram(holder, true));
    WineApp wineApp(*this);
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    QVERIFY2(
        XSession::waitFor([&] { return wineApp.app.windowTitled(QStringLiteral("Noctavel")) != 0; },
            wineTimeoutMs),
        "no box says that a shortcut is taken");

    // The other shortcuts work; the one held goes to its holder.
    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return wineApp.app.overlayAtOpacity(0.55); }, wineTimeoutMs));
    press(toggleKeys);
    QVERIFY(XSession::waitFor(
        [&] { return holder.canReadLine() || holder.waitForReadyRead(10); }, wineTimeoutMs));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("pressed"));
    QCOMPARE(shownWindows(), 3); // the bar, the overlay and the box

    holder.kill();
    holder.waitForFinished();
    QVERIFY2(wineApp.closeCleanly(), qPrintable(wineApp.app.output()));
    const QString output = wineApp.app.output();
    QCOMPARE(output.count("Ctrl+Alt+Shift+F9"), 1);
    QVERIFY2(output.contains("toggle under [shortcuts] (show or hide the dimming)")
            && output.contains("another program holds it already"),
        qPrintable(output));
}

void TestWineKeys::trayIcon()
{
    QVERIFY(x->startTray());
    WineApp wineApp(*this);
    QVERIFY2(wineApp.start(), qPrintable(wineApp.app.failure()));
    // Wine's own explorer.exe docks the icons of Windows programs.
    XWindow icon = 0;
    QVERIFY2(XSession::waitFor(
                 [&] {
                     const QVector<XWindow> icons = x->trayIcons();
                     icon = icons.isEmpty() ? 0 : icons.first();
                     return icon != 0;
                 },
                 wineTimeoutMs),
        "Wine docked no icon in the tray");
    const QPoint center = x->geometry(icon).center();

    // What the X server shows of it depends on which window Wine has made active meanwhile.
    wineApp.click(center);
    QVERIFY(XSession::waitFor([&] { return shownWindows() == 0; }, wineTimeoutMs));
    // Apart, so that Windows sees two clicks rather than a double click.
    wineApp.click(center + QPoint(6, 0));
    QVERIFY(XSession::waitFor([&] { return shownWindows() == 2; }, wineTimeoutMs));

    // The menu's last entry: quit, which saves.
    const QVector<XWindow> before = x->windowsOf(wineApp.app.pid());
    x->movePointer(center);
    QTest::qWait(50);
    x->pressButton(3);
    x->releaseButton(3);
    XWindow menu = 0;
    QVERIFY2(XSession::waitFor(
                 [&] {
                     for (XWindow window : x->windowsOf(wineApp.app.pid())) {
                         if (!before.contains(window))
                             menu = window;
                     }
                     return menu != 0;
                 },
                 wineTimeoutMs),
        "the tray icon's menu did not open");
    const QRect entries = x->geometry(menu);
    wineApp.click(QPoint(entries.center().x(), entries.bottom() - 12));
    QVERIFY2(wineApp.app.waitForCleanExit(wineTimeoutMs), qPrintable(wineApp.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(wineApp.ini())), QStringLiteral("400,200 600x400"));
}

QTEST_GUILESS_MAIN(TestWineKeys)
#include "tst_wine_keys.moc"
