// Under a compositor that offers layer-shell (sway, KWin) Noctavel runs as a native Wayland
// client. What it does is judged by what the compositor shows (its screenshots) and by input
// through the compositor (its own protocol for injected input), over full-screen windows of one
// colour on both outputs, as a video or a game beneath the region would be.

#include "inientries.h"
#include "waylandapp.h"
#include "waylandprobe.h"
#include "waylandsession.h"
#include "xsession.h"

#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QRgb beneath = qRgb(224, 128, 32);

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

bool closeTo(QRgb a, QRgb b, int tolerance = 2)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Black over the colour beneath at this opacity leaves (1 - opacity) of it.
QRgb dimmed(QRgb colour, double opacity)
{
    return qRgb(qRound(qRed(colour) * (1 - opacity)), qRound(qGreen(colour) * (1 - opacity)),
        qRound(qBlue(colour) * (1 - opacity)));
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestWaylandNative : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void placedWhereTheSettingsSay_data();
    void placedWhereTheSettingsSay();
    void clicksPassThroughOnlyInFixedMode();
    void dragOfTheHandleMovesBoth();
    void sizeGripResizesTheRegion();
    void sizeGripStopsAtTheOutputsEdge();
    void sliderSetsTheOpacityLive();
    void regionAcrossTheOutputsWorksOnBoth();
    void dragOntoTheOtherOutput();
    void dragPastTheOutputsEdgeAndBack();
    void boxesAboveTheOverlay();
    void endOfTheSessionSaves();
    void aboveAFocusedFullScreenWindow();
    void outputTakenAwayWhileRunning();
    void userChoiceOfX11Wins();

private:
    // What the compositor shows of the outputs, the pointer out of the way.
    QImage screenshot();
    // Whether the compositor shows region, or with an empty one nothing, over the windows
    // beneath: the overlay exactly below the bar's 22 pixels, and the bar's controls above it
    // (20 pixels high on a transparent bar, in fixed mode only the icons of two, 16 high, unless
    // the pointer is on them). Waits for it; shown says what was there.
    bool shows(const QRect& region, QString* shown);
    // Whether the inside of the overlay of region shows what lies beneath dimmed by opacity, and
    // the bar's row something else.
    bool dims(const QRect& region, double opacity, QString* shown);
    // Starts the program on a settings file that holds region, the mode and the opacity, and
    // waits until the compositor shows it; why says what went wrong.
    bool startOn(WaylandApp& app, const QRect& region, bool adjust, double opacity, QString* why);
    bool closeWithButton(WaylandApp& app, const QRect& region);
    bool drag(const QPoint& from, const QPoint& offset);

    std::unique_ptr<WaylandSession> session;
    std::vector<std::unique_ptr<WaylandProbe>> probes;
};

void TestWaylandNative::initTestCase()
{
    session = std::make_unique<WaylandSession>(WaylandSession::fromEnvironment(), 2);
    QVERIFY2(session->isReady(), qPrintable(session->failure()));
    for (int output = 0; output < 2; ++output) {
        QVERIFY2(session->focusOutput(output), qPrintable(session->failure()));
        probes.push_back(std::make_unique<WaylandProbe>(*session, output, beneath, false));
        QVERIFY2(probes.back()->waitUntilShown(), qPrintable(probes.back()->failure()));
    }
    // Both outputs covered: nothing differs from the colour beneath.
    QString shown;
    QVERIFY2(shows(QRect(), &shown), qPrintable(QStringLiteral("before the program: ") + shown));
}

void TestWaylandNative::cleanupTestCase()
{
    probes.clear();
    session.reset();
}

QImage TestWaylandNative::screenshot()
{
    session->parkPointer();
    QRect all;
    for (const QRect& output : session->outputs())
        all |= output;
    return session->grab(all);
}

bool TestWaylandNative::shows(const QRect& region, QString* shown)
{
    const QRect overlay = region.adjusted(0, 22, 0, 0);
    return XSession::waitFor(
        [&] {
            const QImage shot = screenshot();
            if (shot.isNull()) {
                *shown = session->failure();
                return false;
            }
            QRect all;
            QRect belowTheBar;
            // The parked pointer's tip, in the last corner.
            const QRect pointer(shot.rect().bottomRight() - QPoint(7, 7), QSize(8, 8));
            for (int y = 0; y < shot.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
                for (int x = 0; x < shot.width(); ++x) {
                    if (line[x] == beneath || pointer.contains(x, y))
                        continue;
                    all |= QRect(x, y, 1, 1);
                    if (y >= overlay.top())
                        belowTheBar |= QRect(x, y, 1, 1);
                }
            }
            *shown = all.isNull() ? QStringLiteral("nothing")
                                  : QStringLiteral("%1 with %2 below the bar's row")
                                        .arg(describe(all), describe(belowTheBar));
            if (region.isNull())
                return all.isNull();
            return belowTheBar == overlay && all.left() == region.left()
                && all.right() == region.right() && all.top() >= region.top()
                && all.top() <= region.top() + 3;
        },
        15000);
}

bool TestWaylandNative::dims(const QRect& region, double opacity, QString* shown)
{
    const QImage shot = screenshot();
    const QRect overlay = region.adjusted(0, 22, 0, 0);
    // Inside the overlay's border, away from its size grip; the bar's row between its controls.
    const QVector<QPoint> inside { overlay.topLeft() + QPoint(10, 10), overlay.center(),
        overlay.bottomRight() - QPoint(30, 10),
        QPoint(overlay.left() + 10, overlay.bottom() - 10) };
    QStringList seen;
    bool asExpected = !shot.isNull();
    for (const QPoint& point : inside) {
        const QRgb pixel = shot.pixel(point);
        seen << describe(pixel);
        asExpected = asExpected && closeTo(pixel, dimmed(beneath, opacity));
    }
    const QRgb bar = shot.pixel(WaylandApp::closeButton(region));
    seen << QStringLiteral("bar ") + describe(bar);
    asExpected
        = asExpected && !closeTo(bar, beneath, 8) && !closeTo(bar, dimmed(beneath, opacity), 8);
    *shown = QStringLiteral("expected %1 inside, shown %2")
                 .arg(describe(dimmed(beneath, opacity)), seen.join(QStringLiteral(", ")));
    return asExpected;
}

bool TestWaylandNative::startOn(
    WaylandApp& app, const QRect& region, bool adjust, double opacity, QString* why)
{
    app.writeIni(regionIni(region.x(), region.y(), region.width(), region.height(), adjust,
        "opacity=" + QByteArray::number(opacity) + '\n'));
    if (!app.start()) {
        *why = app.failure();
        return false;
    }
    if (!shows(region, why)) {
        *why += QStringLiteral("; ") + app.output();
        return false;
    }
    return true;
}

bool TestWaylandNative::closeWithButton(WaylandApp& app, const QRect& region)
{
    return session->click(WaylandApp::closeButton(region)) && app.waitForCleanExit();
}

// In steps, as a mouse drags; the compositor handles each before the next.
bool TestWaylandNative::drag(const QPoint& from, const QPoint& offset)
{
    bool ok = session->movePointer(from) && session->pressButton();
    for (int i = 1; ok && i <= 10; ++i) {
        ok = session->movePointerBy(offset * i / 10 - offset * (i - 1) / 10);
        QTest::qWait(20);
    }
    return session->releaseButton() && ok;
}

void TestWaylandNative::placedWhereTheSettingsSay_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<double>("opacity");
    // Where it differs from the region shown.
    QTest::addColumn<QRect>("home");

    QTest::newRow("on the first output, adjust mode")
        << regionIni(400, 300, 800, 500, true, "opacity=0.6\n") << QRect(400, 300, 800, 500) << 0.6
        << QRect();
    QTest::newRow("on the second output, fixed mode")
        << regionIni(2300, 200, 700, 400, false, "opacity=0.45\n") << QRect(2300, 200, 700, 400)
        << 0.45 << QRect();
    QTest::newRow("across both outputs, whole")
        << regionIni(1500, 300, 900, 400, true, "opacity=0.5\n") << QRect(1500, 300, 900, 400)
        << 0.5 << QRect();
    // Shown whole on the outputs; its home, where the user put it, stays what is saved.
    QTest::newRow("partly below the outputs comes on, its home kept")
        << regionIni(-100, 900, 400, 300, false, "opacity=0.3\n") << QRect(0, 780, 400, 300) << 0.3
        << QRect(-100, 900, 400, 300);
}

void TestWaylandNative::placedWhereTheSettingsSay()
{
    QFETCH(QByteArray, ini);
    QFETCH(QRect, region);
    QFETCH(double, opacity);
    QFETCH(QRect, home);

    WaylandApp app(*session);
    app.writeIni(ini);
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QString shown;
    QVERIFY2(shows(region, &shown), qPrintable(shown + QStringLiteral("; ") + app.output()));
    QVERIFY2(dims(region, opacity, &shown), qPrintable(shown));

    QVERIFY2(closeWithButton(app, region), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), describe(home.isNull() ? region : home));
    QCOMPARE(saved.value(QStringLiteral("opacity")), QString::number(opacity));
}

// Fixed mode lets every click through to the full-screen window beneath, which has the focus
// once clicked; adjust mode takes them. The mode button switches between both.
void TestWaylandNative::clicksPassThroughOnlyInFixedMode()
{
    const QRect region(400, 300, 800, 500);
    const QPoint inside = region.center();
    const QPoint sentinel(100, 100);
    WaylandProbe& probe = *probes.front();
    probe.pressesBefore(*session, sentinel);

    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));
    QVERIFY(session->click(inside));
    QCOMPARE(probe.pressesBefore(*session, sentinel), QVector<QPoint>());

    QVERIFY(session->click(WaylandApp::modeButton(region)));
    QTest::qWait(300);
    QVERIFY(session->click(inside));
    QCOMPARE(probe.pressesBefore(*session, sentinel), QVector<QPoint> { inside });
    // Above the focused full-screen window, and still whole.
    QVERIFY2(shows(region, &shown), qPrintable(shown));
    QVERIFY2(dims(region, 0.6, &shown), qPrintable(shown));

    QVERIFY2(closeWithButton(app, region), qPrintable(app.output()));
    QCOMPARE(iniEntriesOfFile(app.iniPath()).value(QStringLiteral("resizeImpossible")),
        QStringLiteral("false"));
}

void TestWaylandNative::dragOfTheHandleMovesBoth()
{
    const QRect region(400, 300, 800, 500);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));

    QVERIFY(drag(WaylandApp::handle(region), QPoint(300, 200)));

    const QRect moved = region.translated(300, 200);
    QVERIFY2(shows(moved, &shown), qPrintable(shown));
    QVERIFY2(dims(moved, 0.6, &shown), qPrintable(shown));

    QVERIFY2(closeWithButton(app, moved), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describe(moved));
}

void TestWaylandNative::sizeGripResizesTheRegion()
{
    const QRect region(400, 300, 800, 500);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));

    QVERIFY(drag(WaylandApp::sizeGrip(region), QPoint(200, 100)));
    const QRect resized = region.adjusted(0, 0, 200, 100);
    QVERIFY2(shows(resized, &shown), qPrintable(shown));
    QVERIFY2(dims(resized, 0.6, &shown), qPrintable(shown));

    QVERIFY2(closeWithButton(app, resized), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describe(resized));
}

// Against the outputs' right edge the size grip stops there: the grip stays in reach.
void TestWaylandNative::sizeGripStopsAtTheOutputsEdge()
{
    const QRect region(3300, 300, 400, 300);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));

    QVERIFY(drag(WaylandApp::sizeGrip(region), QPoint(300, 100)));
    const QRect resized(3300, 300, 540, 400);
    QVERIFY2(shows(resized, &shown), qPrintable(shown));
    QVERIFY2(closeWithButton(app, resized), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describe(resized));
}

// A click on the slider's groove right of its handle pages it up by ten.
void TestWaylandNative::sliderSetsTheOpacityLive()
{
    const QRect region(400, 300, 800, 500);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));

    QVERIFY(session->click(QPoint(region.left() + 705, region.top() + 11)));
    QVERIFY2(XSession::waitFor([&] { return dims(region, 0.7, &shown); }), qPrintable(shown));

    QVERIFY2(closeWithButton(app, region), qPrintable(app.output()));
    QCOMPARE(
        iniEntriesOfFile(app.iniPath()).value(QStringLiteral("opacity")), QStringLiteral("0.7"));
}

// The part on the second output takes the pointer as the rest does: the overlay's clicks in
// adjust mode, the bar's buttons, and in fixed mode it lets clicks through.
void TestWaylandNative::regionAcrossTheOutputsWorksOnBoth()
{
    const QRect region(1500, 300, 900, 400);
    const QPoint onTheSecond(2200, 500);
    const QPoint sentinel(3000, 900);
    WaylandProbe& probe = *probes.back();
    probe.pressesBefore(*session, sentinel);

    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));
    QVERIFY2(dims(region, 0.6, &shown), qPrintable(shown));
    QVERIFY(session->click(onTheSecond));
    QCOMPARE(probe.pressesBefore(*session, sentinel), QVector<QPoint>());

    QVERIFY(WaylandApp::modeButton(region).x() >= 1920);
    QVERIFY(session->click(WaylandApp::modeButton(region)));
    QTest::qWait(300);
    QVERIFY(session->click(onTheSecond));
    QCOMPARE(probe.pressesBefore(*session, sentinel), QVector<QPoint> { onTheSecond });
    QVERIFY2(shows(region, &shown), qPrintable(shown));

    QVERIFY2(closeWithButton(app, region), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), describe(region));
    QCOMPARE(saved.value(QStringLiteral("resizeImpossible")), QStringLiteral("false"));
}

// Across the outputs' edge and on: the region follows the pointer all the way, and stays on the
// second output once let go.
void TestWaylandNative::dragOntoTheOtherOutput()
{
    const QRect region(1000, 300, 800, 400);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));

    QVERIFY(drag(WaylandApp::handle(region), QPoint(1200, 100)));
    const QRect moved = region.translated(1200, 100);
    QVERIFY2(shows(moved, &shown), qPrintable(shown));
    QVERIFY2(dims(moved, 0.6, &shown), qPrintable(shown));

    QVERIFY2(closeWithButton(app, moved), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describe(moved));
}

// Pushed past the outputs' left edge and back within one drag: the compositor holds the pointer
// at the edge, and the region follows the pointer back from there.
void TestWaylandNative::dragPastTheOutputsEdgeAndBack()
{
    const QRect region(300, 300, 800, 500);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));

    const QPoint handle = WaylandApp::handle(region);
    QVERIFY(session->movePointer(handle) && session->pressButton());
    for (const QPoint& step : { QPoint(-60, 0), QPoint(20, 0) }) {
        for (int i = 0; i < 10; ++i) {
            QVERIFY(session->movePointerBy(step));
            QTest::qWait(20);
        }
    }
    QVERIFY(session->releaseButton());
    // The pointer went to x = 0 and 200 back: the handle is there.
    const QRect moved(QPoint(200 - (handle.x() - region.left()), region.top()), region.size());
    QVERIFY2(shows(moved, &shown), qPrintable(shown));

    QVERIFY2(closeWithButton(app, moved), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describe(moved));
}

// A notice (a target that cannot be started) below the bar and the about box, both over the
// overlay, show above it, undimmed: their background is the palette's window colour.
void TestWaylandNative::boxesAboveTheOverlay()
{
    const QRect region(400, 300, 800, 500);
    const QRgb boxColour = qRgb(0x35, 0x35, 0x35);
    const auto undimmed = [&](const QRect& area) {
        const QImage shot = screenshot();
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                count += shot.pixel(x, y) == boxColour;
        }
        return count > area.width() * area.height() / 4;
    };
    // A target that cannot be started, with its settings beside it.
    QTemporaryDir targetDir;
    QFile target(targetDir.filePath(QStringLiteral("target.exe")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.close();
    QFile ini(targetDir.filePath(QStringLiteral("noctavel.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(withoutShortcuts(regionIni(400, 300, 800, 500, true, "opacity=0.6\n")));
    ini.close();
    WaylandApp app(*session);
    QVERIFY2(app.start({ target.fileName() }), qPrintable(app.failure()));
    const QRect belowTheBar(region.center().x() - 60, region.top() + 30, 120, 20);
    QVERIFY2(XSession::waitFor([&] { return undimmed(belowTheBar); }), qPrintable(app.output()));

    QVERIFY(session->click(QPoint(region.left() + 10, region.top() + 11)));
    const QRect middle(session->outputs().first().center() - QPoint(60, 10), QSize(120, 20));
    QVERIFY2(XSession::waitFor([&] { return undimmed(middle); }), "the about box is not above");
    QVERIFY(undimmed(belowTheBar));
    // Both inside the region, which stays whole beneath them.
    QString shown;
    QVERIFY2(shows(region, &shown), qPrintable(shown));
}

// A logout or shutdown ends the program with a signal: it saves and ends at once.
void TestWaylandNative::endOfTheSessionSaves()
{
    const QRect region(400, 300, 800, 500);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, true, 0.6, &shown), qPrintable(shown));
    QVERIFY(drag(WaylandApp::handle(region), QPoint(100, 50)));
    QVERIFY2(shows(region.translated(100, 50), &shown), qPrintable(shown));

    ::kill(pid_t(app.pid()), SIGTERM);
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describe(region.translated(100, 50)));
}

// A video or a game full screen and focused beneath the region: the overlay layer is above it,
// and in fixed mode the clicks reach it.
void TestWaylandNative::aboveAFocusedFullScreenWindow()
{
    const QRect region(400, 300, 800, 500);
    const QPoint sentinel(100, 100);
    QVERIFY2(session->focusOutput(0), qPrintable(session->failure()));
    WaylandProbe fullScreen(*session, 0, beneath, true);
    QVERIFY2(fullScreen.waitUntilShown(), qPrintable(fullScreen.failure()));
    fullScreen.pressesBefore(*session, sentinel);

    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, false, 0.7, &shown), qPrintable(shown));
    QVERIFY2(dims(region, 0.7, &shown), qPrintable(shown));
    QVERIFY(session->click(region.center()));
    QCOMPARE(fullScreen.pressesBefore(*session, sentinel), QVector<QPoint> { region.center() });
    QVERIFY2(shows(region, &shown), qPrintable(shown));
    QVERIFY2(closeWithButton(app, region), qPrintable(app.output()));
}

// The compositor closes the surfaces of an output that goes away; the program stays, and the
// region comes the least way onto the output left, as on X11, and home once the output is back.
void TestWaylandNative::outputTakenAwayWhileRunning()
{
    if (session->compositor() != WaylandSession::Compositor::KWin)
        QSKIP("sway 1.7's headless outputs cannot be switched off; KWin's can");
    const QRect region(2300, 200, 700, 400);
    WaylandApp app(*session);
    QString shown;
    QVERIFY2(startOn(app, region, false, 0.5, &shown), qPrintable(shown));

    const QRect second = session->outputs().at(1);
    QVERIFY2(session->removeOutput(1), qPrintable(session->failure()));
    const QRect onTheFirst(1220, 200, 700, 400);
    QVERIFY2(shows(onTheFirst, &shown), qPrintable(shown + QStringLiteral("; ") + app.output()));
    QVERIFY2(dims(onTheFirst, 0.5, &shown), qPrintable(shown));
    QVERIFY(app.isRunning());

    // Plugged in again, with a window of its own beneath (KWin moved the old one away).
    QVERIFY2(session->setOutput(1, second), qPrintable(session->failure()));
    QVERIFY2(session->focusOutput(1), qPrintable(session->failure()));
    probes.back() = std::make_unique<WaylandProbe>(*session, 1, beneath, true);
    QVERIFY2(probes.back()->waitUntilShown(), qPrintable(probes.back()->failure()));
    QVERIFY2(shows(region, &shown), qPrintable(shown));
    QVERIFY2(closeWithButton(app, region), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describe(region));
}

// QT_QPA_PLATFORM=xcb keeps Noctavel an X11 client of XWayland. sway draws X11 windows opaque,
// which the notice says, with what helps; KWin draws their opacity.
void TestWaylandNative::userChoiceOfX11Wins()
{
    WaylandApp app(*session);
    app.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.writeIni(regionIni(400, 300, 800, 500, false, "opacity=0.6\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    XSession x(session->xDisplay(), session->name());
    QVERIFY2(x.isReady(), qPrintable(x.failure()));
    QVERIFY2(XSession::waitFor([&] { return x.windowsOf(app.pid()).size() >= 2; }),
        qPrintable(app.output()));
    QTest::qWait(500);
    ::kill(pid_t(app.pid()), SIGTERM);
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    const bool said = app.output().contains(
        QStringLiteral("Noctavel runs as an X11 window here because QT_QPA_PLATFORM says so"));
    QCOMPARE(said, session->compositor() == WaylandSession::Compositor::Sway);
}

QTEST_GUILESS_MAIN(TestWaylandNative)
#include "tst_wayland_native.moc"
