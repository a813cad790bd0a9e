// Under a compositor without layer-shell (mutter, weston) Noctavel stays an X11 client through
// XWayland, as the compositor's X11 windows are: its windows are looked at on XWayland's display.
// mutter honours X11 positions, stacking and input shapes, and its RemoteDesktop pointer is routed
// by mutter itself; weston draws X11 windows opaque, which the program says.

#include "appprocess.h"
#include "inientries.h"
#include "waylandapp.h"
#include "waylandsession.h"
#include "xsession.h"

#include <QtTest>

#include <csignal>
#include <memory>

class TestWaylandXWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void placedAndAboveAnX11Window();
    void clicksPassThroughOnlyInFixedMode_data();
    void clicksPassThroughOnlyInFixedMode();
    void dragAndSizeGripThroughMutter();
    void noticeWhereX11OpacityIsNotDrawn();

private:
    // The program as the session starts it: no platform chosen, WAYLAND_DISPLAY and DISPLAY
    // set, its Wayland support beside it.
    void prepare(AppProcess& app) const;
    bool mutter() const { return session->compositor() == WaylandSession::Compositor::Mutter; }
    // Through the compositor's pointer, once XWayland has it there: mutter handles injected
    // events on its input thread and tells no one when it has.
    bool click(const QPoint& at);

    std::unique_ptr<WaylandSession> session;
    std::unique_ptr<XSession> x;
};

void TestWaylandXWayland::initTestCase()
{
    session = std::make_unique<WaylandSession>(WaylandSession::fromEnvironment());
    QVERIFY2(session->isReady(), qPrintable(session->failure()));
    // mutter's XWayland admits only the holders of its cookie.
    const QProcessEnvironment env = session->clientEnvironment(QString());
    if (env.contains(QStringLiteral("XAUTHORITY")))
        qputenv("XAUTHORITY", env.value(QStringLiteral("XAUTHORITY")).toLocal8Bit());
    x = std::make_unique<XSession>(session->xDisplay(), session->name());
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestWaylandXWayland::cleanupTestCase()
{
    x.reset();
    session.reset();
}

void TestWaylandXWayland::prepare(AppProcess& app) const
{
    QProcessEnvironment& env = app.environment();
    const QProcessEnvironment sessionEnv
        = session->clientEnvironment(env.value(QStringLiteral("XDG_RUNTIME_DIR")));
    for (const QString& name : { QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("DISPLAY"),
             QStringLiteral("XAUTHORITY") }) {
        if (sessionEnv.contains(name))
            env.insert(name, sessionEnv.value(name));
    }
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
#ifdef NOCTAVEL_WAYLAND_MODULE
    QFile::copy(QStringLiteral(NOCTAVEL_WAYLAND_MODULE), app.dir() + "/noctavel-wayland.so");
#endif
}

bool TestWaylandXWayland::click(const QPoint& at)
{
    if (!session->movePointer(at)
        || !XSession::waitFor([&] { return x->pointerPosition() == at; }, 5000)) {
        qWarning("the pointer did not arrive at %d,%d: %s", at.x(), at.y(),
            qPrintable(session->failure()));
        return false;
    }
    return session->pressButton() && session->releaseButton();
}

// Where the settings say, above an ordinary X11 window, with the opacity mutter draws; the
// program chose X11 itself (its windows are XWayland's) and says nothing of compositors.
void TestWaylandXWayland::placedAndAboveAnX11Window()
{
    if (!mutter())
        QSKIP("weston places managed X11 windows by rules of its own: the bar lands elsewhere");
    const XWindow beneath
        = x->createProbe(QRect(200, 150, 1200, 800), qRgb(224, 128, 32), XSession::Probe::Managed);
    AppProcess app(*x);
    prepare(app);
    app.writeIni(withoutShortcuts(regionIni(400, 300, 800, 500, true, "opacity=0.6\n")));
    QVERIFY2(app.start(), qPrintable(app.failure()));

    XSession::waitFor([&] { return app.barGeometry() == QRect(400, 300, 800, 22); });
    QCOMPARE(app.barGeometry(), QRect(400, 300, 800, 22));
    QCOMPARE(app.overlayGeometry(), QRect(400, 322, 800, 478));
    QVERIFY2(qAbs(x->opacity(app.overlay()) - 0.6) < 0.01,
        qPrintable(QString::number(x->opacity(app.overlay()))));
    QVERIFY(x->isAbove(app.bar(), beneath));
    QVERIFY(x->isAbove(app.overlay(), beneath));
    QVERIFY(app.catchUp());
    QCOMPARE(app.compositorNoticeBox(), XWindow(0));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), QStringLiteral("400,300 800x500"));
    x->destroyWindow(beneath);
}

void TestWaylandXWayland::clicksPassThroughOnlyInFixedMode_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::newRow("fixed mode passes them") << false;
    QTest::newRow("adjust mode takes them") << true;
}

// Through mutter's own pointer, which mutter routes by the X11 input shapes.
void TestWaylandXWayland::clicksPassThroughOnlyInFixedMode()
{
    QFETCH(bool, adjust);
    if (!session->canInject())
        QSKIP("weston has no protocol for injected input");
    const XWindow beneath
        = x->createProbe(QRect(200, 150, 1200, 800), qRgb(224, 128, 32), XSession::Probe::Managed);
    const QPoint sentinel = x->geometry(beneath).topLeft() + QPoint(20, 20);
    AppProcess app(*x);
    prepare(app);
    app.writeIni(withoutShortcuts(regionIni(400, 300, 800, 500, adjust, "opacity=0.6\n")));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QPoint inside = app.overlayGeometry().center();

    QVERIFY(click(inside));
    QVERIFY(click(sentinel));
    const QVector<QPoint> presses = x->pressesUpTo(beneath, sentinel);
    QVERIFY2(!presses.isEmpty(), "the click at the sentinel never reached the window beneath");
    QCOMPARE(presses.contains(inside), !adjust);

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    x->destroyWindow(beneath);
}

// The handle and the size grip, dragged with mutter's pointer in steps as a mouse drags. mutter
// may speed a fast pointer up: the windows follow where the X server says the pointer went.
void TestWaylandXWayland::dragAndSizeGripThroughMutter()
{
    if (!session->canInject())
        QSKIP("weston has no protocol for injected input");
    AppProcess app(*x);
    prepare(app);
    app.writeIni(withoutShortcuts(regionIni(400, 300, 800, 500, true, "opacity=0.6\n")));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    // How far the pointer went, once XWayland has it where mutter put it.
    const auto drag = [&](const QPoint& from, const QPoint& offset) {
        if (!session->movePointer(from)
            || !XSession::waitFor([&] { return x->pointerPosition() == from; }, 5000)
            || !session->pressButton())
            return QPoint();
        for (int i = 1; i <= 10; ++i)
            session->movePointerBy(offset * i / 10 - offset * (i - 1) / 10);
        QPoint at = x->pointerPosition();
        for (QPoint last; last != at; at = x->pointerPosition()) {
            last = at;
            QTest::qWait(200);
        }
        session->releaseButton();
        return at - from;
    };

    const QPoint moved = drag(app.handle(), QPoint(200, 100));
    QVERIFY(!moved.isNull());
    const QRect region = QRect(400, 300, 800, 500).translated(moved);
    QVERIFY2(XSession::waitFor([&] {
        return app.barGeometry() == region.adjusted(0, 0, 0, 22 - region.height())
            && app.overlayGeometry() == region.adjusted(0, 22, 0, 0);
    }),
        qPrintable(QStringLiteral("the pointer went %1,%2, the bar to %3,%4")
                       .arg(moved.x())
                       .arg(moved.y())
                       .arg(app.barGeometry().x())
                       .arg(app.barGeometry().y())));
    const QPoint grown = drag(app.sizeGrip(), QPoint(100, 50));
    QVERIFY(!grown.isNull());
    const QRect resized = region.adjusted(0, 0, grown.x(), grown.y());
    QVERIFY2(XSession::waitFor([&] {
        return app.overlayGeometry() == resized.adjusted(0, 22, 0, 0)
            && app.barGeometry() == resized.adjusted(0, 0, 0, 22 - resized.height());
    }),
        "the size grip did not resize the overlay and the bar");

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())),
        QStringLiteral("%1,%2 %3x%4")
            .arg(resized.x())
            .arg(resized.y())
            .arg(resized.width())
            .arg(resized.height()));
}

// weston draws X11 windows opaque and offers no layer-shell: the notice below the bar says so.
// mutter draws the opacity: no notice.
void TestWaylandXWayland::noticeWhereX11OpacityIsNotDrawn()
{
    AppProcess app(*x);
    prepare(app);
    app.setCompositorNotice(AppProcess::CompositorNotice::Kept);
    app.writeIni(withoutShortcuts(regionIni(400, 300, 800, 500, false, "opacity=0.6\n")));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.catchUp());
    if (mutter())
        QCOMPARE(app.compositorNoticeBox(), XWindow(0));
    else
        QVERIFY2(XSession::waitFor([&] { return app.compositorNoticeBox() != 0; }),
            "no notice said that the overlay shows solid black");
    // weston keeps the bar where it likes, apart from the overlay, and tells X11 of it late.
    ::kill(pid_t(app.pid()), SIGTERM);
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    const QString said = QStringLiteral("This Wayland compositor does not draw the opacity of X11 "
                                        "windows and offers no layer-shell");
    QCOMPARE(app.output().contains(said), !mutter());
}

QTEST_GUILESS_MAIN(TestWaylandXWayland)
#include "tst_wayland_xwayland.moc"
