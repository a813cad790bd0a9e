// The ways a session ends the program, or a user tries to: signals from a session or service
// manager, a window manager's close, Escape. Whatever the way, the region the user left is
// saved, and neither window is ever left without the other.

#include "appprocess.h"
#include "inientries.h"
#include "xsession.h"

#include <QtTest>

#include <csignal>
#include <memory>

class TestE2eSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signalClosesAndSaves_data();
    void signalClosesAndSaves();
    void logoutSavesFirst();
    void windowManagersCloseClosesAndSaves_data();
    void windowManagersCloseClosesAndSaves();
    void escapeLeavesBothWindows_data();
    void escapeLeavesBothWindows();
    void staysAboveARaisedWindow_data();
    void staysAboveARaisedWindow();
    void overAFocusedFullScreenWindow_data();
    void overAFocusedFullScreenWindow();

private:
    // Starts the program on a region and drags it by (30, 40), so that an unsaved change waits.
    bool startAndMove(AppProcess& app, bool adjust);

    std::unique_ptr<XSession> x;
};

void TestE2eSession::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    qInfo("under %s", qPrintable(x->windowManager()));
}

bool TestE2eSession::startAndMove(AppProcess& app, bool adjust)
{
    app.writeIni(regionIni(300, 200, 600, 400, adjust));
    if (!app.start())
        return false;
    if (!adjust) // the handle is hidden in fixed mode: the mode is the change
        return true;
    const QPoint from = app.handle();
    x->movePointer(from);
    x->pressButton();
    x->movePointer(from + QPoint(30, 40));
    const bool moved = XSession::waitFor([&] {
        return app.barGeometry().topLeft() == QPoint(330, 240)
            && app.overlayGeometry().topLeft() == QPoint(330, 262);
    });
    x->releaseButton();
    return moved && app.catchUp();
}

void TestE2eSession::signalClosesAndSaves_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM: logging out, shutting down, a service manager") << int(SIGTERM);
    QTest::newRow("SIGHUP: the terminal or session went away") << int(SIGHUP);
    QTest::newRow("SIGINT: Ctrl+C") << int(SIGINT);
}

void TestE2eSession::signalClosesAndSaves()
{
    QFETCH(int, number);

    AppProcess app(*x);
    QVERIFY2(startAndMove(app, true), qPrintable(app.failure()));
    QCOMPARE(::kill(pid_t(app.pid()), number), 0);
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), QStringLiteral("330,240 600x400"));
}

// A session manager asks every program to save before it ends the session (X11's session
// protocol); the program may be killed once it has answered.
void TestE2eSession::logoutSavesFirst()
{
    QProcess manager;
    manager.start(QStringLiteral(NOCTAVEL_SESSION_MANAGER), QStringList());
    const auto nextLine = [&] {
        XSession::waitFor([&] { return manager.canReadLine() || manager.waitForReadyRead(10); });
        return QString::fromLatin1(manager.readLine()).trimmed();
    };
    const QString address = nextLine();
    QVERIFY2(address.startsWith("address "), qPrintable(address + manager.readAllStandardError()));

    AppProcess app(*x);
    app.environment().insert(QStringLiteral("SESSION_MANAGER"), address.mid(8));
    QVERIFY2(startAndMove(app, true), qPrintable(app.failure()));
    QCOMPARE(nextLine(), QStringLiteral("registered"));

    manager.write("save-for-logout\n");
    QVERIFY(manager.waitForBytesWritten());
    QCOMPARE(nextLine(), QStringLiteral("saved 1"));
    // Saved by now, with the program still running.
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), QStringLiteral("330,240 600x400"));
    QVERIFY(app.bar());

    manager.write("die\n");
    QVERIFY(manager.waitForBytesWritten());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), QStringLiteral("330,240 600x400"));
    manager.closeWriteChannel();
    QVERIFY(manager.waitForFinished());
}

void TestE2eSession::windowManagersCloseClosesAndSaves_data()
{
    QTest::addColumn<bool>("onOverlay");
    QTest::newRow("Alt+F4 on the bar") << false;
    QTest::newRow("Alt+F4 on the overlay closes the program, not the overlay alone") << true;
}

// Alt+F4 where a window manager runs; without one, what a window manager's close sends.
void TestE2eSession::windowManagersCloseClosesAndSaves()
{
    QFETCH(bool, onOverlay);

    AppProcess app(*x);
    QVERIFY2(startAndMove(app, true), qPrintable(app.failure()));
    const XWindow window = onOverlay ? app.overlay() : app.bar();
    if (x->hasWindowManager()) {
        x->activate(window);
        QVERIFY(XSession::waitFor([&] { return x->hasFocus(window); }));
        x->pressKeys({ QStringLiteral("Alt_L"), QStringLiteral("F4") });
    } else {
        x->requestClose(window);
    }
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), QStringLiteral("330,240 600x400"));
}

void TestE2eSession::escapeLeavesBothWindows_data()
{
    QTest::addColumn<bool>("onOverlay");
    QTest::newRow("Escape on the bar") << false;
    QTest::newRow("Escape on the overlay") << true;
}

void TestE2eSession::escapeLeavesBothWindows()
{
    QFETCH(bool, onOverlay);

    AppProcess app(*x);
    QVERIFY2(startAndMove(app, true), qPrintable(app.failure()));
    const XWindow window = onOverlay ? app.overlay() : app.bar();
    x->activate(window);
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(window); }));
    x->pressKeys({ QStringLiteral("Escape") });
    QVERIFY(app.catchUp());
    QVERIFY(app.bar());
    QVERIFY(app.overlay());
    QCOMPARE(app.overlayGeometry(), QRect(330, 262, 600, 378));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), QStringLiteral("330,240 600x400"));
}

void TestE2eSession::staysAboveARaisedWindow_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::newRow("fixed mode") << false;
    QTest::newRow("adjust mode") << true;
}

// An ordinary window raised and activated, as a click or Alt+Tab does, stays beneath both.
void TestE2eSession::staysAboveARaisedWindow()
{
    QFETCH(bool, adjust);
    if (!x->hasWindowManager())
        QSKIP("without a window manager nothing keeps a window above others: the stacking is the "
              "order of mapping and raising");

    AppProcess app(*x);
    QVERIFY2(startAndMove(app, adjust), qPrintable(app.failure()));
    const XWindow other
        = x->createProbe(QRect(100, 100, 1200, 800), qRgb(255, 255, 255), XSession::Probe::Managed);
    x->activate(other);
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(other); }));
    QVERIFY(app.catchUp());
    QVERIFY2(x->isAbove(app.bar(), other), "the bar went beneath");
    QVERIFY2(x->isAbove(app.overlay(), other), "the overlay went beneath");
    // And once more after a click on the other window, which raises it under every window
    // manager here.
    const QPoint inOther(1250, 850);
    x->click(inOther);
    QVERIFY(app.catchUp());
    QVERIFY2(x->isAbove(app.bar(), other), "the bar went beneath");
    QVERIFY2(x->isAbove(app.overlay(), other), "the overlay went beneath");
    x->destroyWindow(other);

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

void TestE2eSession::overAFocusedFullScreenWindow_data()
{
    staysAboveARaisedWindow_data();
}

// A video or a game in full screen, with the focus: window managers that follow the EWMH stacking
// order (openbox, KWin) put it above every window kept above, which the bar and the adjust-mode
// overlay are; xfwm4 and mutter keep them above it. The fixed-mode overlay, which no window
// manager manages, keeps dimming it under all of them, and the bar comes back above it as soon as
// it is activated (Alt+Tab, the taskbar).
void TestE2eSession::overAFocusedFullScreenWindow()
{
    QFETCH(bool, adjust);
    if (!x->hasWindowManager())
        QSKIP("without a window manager no window is shown full screen");

    AppProcess app(*x);
    QVERIFY2(startAndMove(app, adjust), qPrintable(app.failure()));
    const QRect screen(0, 0, 1920, 1080);
    const XWindow video = x->createProbe(
        QRect(200, 150, 640, 360), qRgb(255, 255, 255), XSession::Probe::FullScreen);
    const auto closeVideo = qScopeGuard([&] { x->destroyWindow(video); });
    x->activate(video);
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(video) && x->geometry(video) == screen; }));
    QVERIFY(app.catchUp());
    x->syncWithWindowManager();
    if (!adjust)
        QVERIFY2(x->isAbove(app.overlay(), video), "the fixed-mode overlay went beneath");
    qInfo("under %s the bar is %s a focused full-screen window, the %s-mode overlay %s it",
        qPrintable(x->windowManager()), x->isAbove(app.bar(), video) ? "above" : "beneath",
        adjust ? "adjust" : "fixed", x->isAbove(app.overlay(), video) ? "above" : "beneath");

    x->activate(app.bar());
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(app.bar()); }));
    QVERIFY(app.catchUp());
    x->syncWithWindowManager();
    QVERIFY2(x->isAbove(app.bar(), video), "the bar stayed beneath once activated");
    QVERIFY2(x->isAbove(app.overlay(), video), "the overlay stayed beneath once the bar was");

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

QTEST_GUILESS_MAIN(TestE2eSession)
#include "tst_e2e_session.moc"
