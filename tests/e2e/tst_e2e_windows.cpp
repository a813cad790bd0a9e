// The real program on a real X server, driven with real pointer input.

#include "appprocess.h"
#include "inientries.h"
#include "xsession.h"

#include <QtTest>

#include <memory>

namespace {

// A window beneath the program's that records the clicks reaching it; gone with the object.
// Under a window manager an ordinary application window, which the program must stay above;
// smaller than the screen, or window managers take it for a full-screen one, which goes above
// everything while it has the focus.
struct Probe
{
    Probe(const XSession& x, const QRect& area)
        : x(x)
        , window(x.createProbe(area, qRgb(255, 255, 255),
              x.hasWindowManager() ? XSession::Probe::Managed : XSession::Probe::Unmanaged))
        , sentinel(x.geometry(window).topLeft() + QPoint(5, 5))
    { }
    ~Probe() { x.destroyWindow(window); }

    // Clicks a point of the probe that no window of the program covers, and returns where the
    // probe was clicked up to that click. Under load mutter now and then loses a click on a
    // window that has not the focus (one in a few dozen runs): that one is clicked again.
    QVector<QPoint> clicksSoFar() const
    {
        QVector<QPoint> received;
        for (int attempt = 0; attempt < 3; ++attempt) {
            x.click(sentinel);
            if (!x.pressesUpTo(window, sentinel, 3000, &received).isEmpty())
                return received;
        }
        return {};
    }

    const XSession& x;
    const XWindow window;
    const QPoint sentinel;
};

} // namespace

class TestE2eWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowsAtTheStoredPlaces_data();
    void windowsAtTheStoredPlaces();
    void dragOnTheHandleMovesBoth();
    void dragPastTheTopStopsWhole();
    void sizeGripResizesAndTheBarFollows();
    void clicksPassThroughOnlyInFixedMode_data();
    void clicksPassThroughOnlyInFixedMode();
    void modeButtonSwitchesModes();
    void aboutButtonsOpenTheirBoxes_data();
    void aboutButtonsOpenTheirBoxes();
    void closeButtonSavesRegionModeAndOpacity();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eWindows::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eWindows::windowsAtTheStoredPlaces_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QRect>("bar");
    QTest::addColumn<double>("opacity");

    QTest::addColumn<int>("regionHeight");
    // What the user set, wherever it is shown: the monitor it was on may come back.
    QTest::addColumn<QString>("saved");

    // The default region, 800,800 800x800, reaches 520 pixels past a 1080-pixel screen.
    QTest::newRow("first start moves up onto the screen")
        << QByteArray() << QRect(800, 280, 800, 22) << 0.5 << 800 << "800,800 800x800";
    QTest::newRow("stored region") << regionIni(100, 50, 640, 480, true, "opacity=0.75\n")
                                   << QRect(100, 50, 640, 22) << 0.75 << 480 << "100,50 640x480";
    QTest::newRow("partly off the screen comes on")
        << regionIni(-100, 900, 400, 300, false, "opacity=0.3\n") << QRect(0, 780, 400, 22) << 0.3
        << 300 << "-100,900 400x300";
    QTest::newRow("far off the screen comes to the nearest corner")
        << regionIni(5000, 4000, 300, 200, false) << QRect(1620, 880, 300, 22) << 0.5 << 200
        << "5000,4000 300x200";
    QTest::newRow("left of the screen comes back") << regionIni(-900, 300, 300, 200, true)
                                                   << QRect(0, 300, 300, 22) << 0.5 << 200
                                                   << "-900,300 300x200";
    QTest::newRow("wider than the screen shrinks to it")
        << regionIni(-300, 100, 2500, 600, true) << QRect(0, 100, 1920, 22) << 0.5 << 600
        << "-300,100 2500x600";
    // xfwm4 centres a dialog that asks for 0,0 when it maps it, and keeps a window as short as
    // the bar 7 pixels from the screen's edges when it is moved later: there the region
    // follows the bar.
    const bool xfwm4 = x->windowManager() == QLatin1String("xfwm4");
    QTest::newRow("top-left corner") << regionIni(0, 0, 600, 400, true)
                                     << QRect(0, xfwm4 ? 7 : 0, 600, 22) << 0.5 << 400
                                     << "0,0 600x400";
    QTest::newRow("taller than the screen shrinks to it")
        << regionIni(100, -50, 700, 1300, false) << QRect(100, 0, 700, 22) << 0.5 << 1080
        << "100,-50 700x1300";
}

void TestE2eWindows::windowsAtTheStoredPlaces()
{
    QFETCH(QByteArray, ini);
    QFETCH(QRect, bar);
    QFETCH(double, opacity);
    QFETCH(int, regionHeight);

    AppProcess app(*x);
    if (!ini.isEmpty())
        app.writeIni(ini);
    QVERIFY2(app.start(), qPrintable(app.failure()));

    // A window manager may take a moment to settle where a window goes.
    const QRect overlay(bar.left(), bar.top() + 22, bar.width(), regionHeight - 22);
    XSession::waitFor([&] { return app.barGeometry() == bar && app.overlayGeometry() == overlay; });
    QCOMPARE(app.barGeometry(), bar);
    QCOMPARE(app.overlayGeometry(), overlay);
    QVERIFY2(qAbs(x->opacity(app.overlay()) - opacity) < 0.01,
        qPrintable(QString::number(x->opacity(app.overlay()))));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QTEST(storedRegion(iniEntriesOfFile(app.iniPath())), "saved");
}

void TestE2eWindows::dragOnTheHandleMovesBoth()
{
    AppProcess app(*x);
    app.writeIni(regionIni(300, 200, 600, 400, true));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QRect bar = app.barGeometry();
    const QRect overlay = app.overlayGeometry();

    const QPoint offset(-170, 130);
    QVERIFY(x->dragInSteps(app.handle(), offset, 10, [&](QPoint travelled) {
        return app.barGeometry() == bar.translated(travelled)
            && app.overlayGeometry() == overlay.translated(travelled);
    }));
    // Moving on over the handle with the button up drags nothing.
    x->movePointer(app.handle() + QPoint(40, 5));
    QVERIFY(app.catchUp());
    QCOMPARE(app.barGeometry(), bar.translated(offset));
    QCOMPARE(app.overlayGeometry(), overlay.translated(offset));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), QStringLiteral("130,330 600x400"));
}

// Dragged past the top of the screen, the region stops at the edge, whole: under xfwm4, which
// keeps a window as short as the bar 7 pixels from the edge, the overlay follows the bar.
void TestE2eWindows::dragPastTheTopStopsWhole()
{
    AppProcess app(*x);
    app.writeIni(regionIni(300, 200, 600, 400, true));
    QVERIFY2(app.start(), qPrintable(app.failure()));

    const QPoint from = app.handle();
    x->movePointer(from);
    x->pressButton();
    for (int step = 1; step <= 5; ++step)
        x->movePointer(from - QPoint(0, 100 * step));
    x->releaseButton();
    const int top = x->windowManager() == QLatin1String("xfwm4") ? 7 : 0;
    const QRect bar(300, top, 600, 22);
    const QRect overlay(300, top + 22, 600, 378);
    XSession::waitFor([&] { return app.barGeometry() == bar && app.overlayGeometry() == overlay; });
    QCOMPARE(app.barGeometry(), bar);
    QCOMPARE(app.overlayGeometry(), overlay);

    // Where the user took it: where the window manager keeps it is the window manager's rule.
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), QStringLiteral("300,0 600x400"));
}

void TestE2eWindows::sizeGripResizesAndTheBarFollows()
{
    AppProcess app(*x);
    app.writeIni(regionIni(200, 100, 700, 500, true));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QRect overlay = app.overlayGeometry();

    const QPoint offset(-200, -150);
    QVERIFY(x->dragInSteps(app.sizeGrip(), offset, 5, [&](QPoint travelled) {
        return app.overlayGeometry().size() == overlay.size() + QSize(travelled.x(), travelled.y())
            && app.barGeometry().width() == app.overlayGeometry().width();
    }));
    QCOMPARE(app.overlayGeometry(), QRect(200, 122, 500, 328));
    QCOMPARE(app.barGeometry(), QRect(200, 100, 500, 22));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), QStringLiteral("200,100 500x350"));
}

void TestE2eWindows::clicksPassThroughOnlyInFixedMode_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::newRow("fixed mode passes clicks through") << false;
    QTest::newRow("adjust mode takes them") << true;
}

void TestE2eWindows::clicksPassThroughOnlyInFixedMode()
{
    QFETCH(bool, adjust);

    // Mapped first, so the overlay lies above it (no window manager restacks anything).
    const Probe probe(*x, QRect(0, 0, 1600, 1000));
    AppProcess app(*x);
    app.writeIni(regionIni(400, 300, 500, 400, adjust));
    QVERIFY2(app.start(), qPrintable(app.failure()));

    const QPoint inside = app.overlayGeometry().center();
    x->click(inside);
    const QVector<QPoint> clicks = probe.clicksSoFar();
    QVERIFY2(!clicks.isEmpty(), "the probe's own click never came");
    QCOMPARE(clicks.contains(inside), !adjust);
    // The bar's buttons take clicks in both modes.
    const QPoint close = app.closeButton();
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const QVector<QPoint> later = probe.clicksSoFar();
    QVERIFY2(!later.isEmpty(), "the probe's own click never came");
    QVERIFY(!later.contains(close));
}

void TestE2eWindows::modeButtonSwitchesModes()
{
    const Probe probe(*x, QRect(0, 0, 1600, 1000));
    AppProcess app(*x);
    app.writeIni(regionIni(400, 300, 500, 400, false, "opacity=0.6\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QRect overlay = app.overlayGeometry();

    for (bool adjust : { true, false, true }) {
        const XWindow before = app.overlay();
        // The new overlay comes up where the old one was, at the same opacity.
        QVERIFY(x->clickUntil(app.modeButton(), [&] {
            const XWindow now = app.overlay();
            return now && now != before && x->geometry(now) == overlay
                && qAbs(x->opacity(now) - 0.6) < 0.01;
        }));
        x->click(overlay.center());
        const QVector<QPoint> clicks = probe.clicksSoFar();
        QVERIFY2(!clicks.isEmpty(), "the probe's own click never came");
        QCOMPARE(clicks.contains(overlay.center()), !adjust);
    }

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(iniEntriesOfFile(app.iniPath()).value("resizeImpossible"), QStringLiteral("true"));
}

void TestE2eWindows::aboutButtonsOpenTheirBoxes_data()
{
    QTest::addColumn<bool>("qtBox");
    QTest::addColumn<QString>("title");
    QTest::newRow("about button: the version box") << false << "Version";
    QTest::newRow("about-Qt button: Qt's box") << true << "About Qt";
}

void TestE2eWindows::aboutButtonsOpenTheirBoxes()
{
    QFETCH(bool, qtBox);
    QFETCH(QString, title);

    AppProcess app(*x);
    app.writeIni(regionIni(300, 200, 600, 400, true));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const auto titles = [&] {
        QStringList found;
        for (XWindow window : x->windowsOf(app.pid()))
            found << '"' + x->title(window) + '"';
        return found.join(", ");
    };

    // Twice: each click opens a fresh box once the last one has closed.
    for (int round = 0; round < 2; ++round) {
        XWindow box = 0;
        QVERIFY2(x->clickUntil(qtBox ? app.aboutQtButton() : app.aboutButton(),
                     [&] { return (box = app.windowTitled(title)) != 0; }),
            qPrintable("the program's windows: " + titles()));
        x->requestClose(box);
        QVERIFY2(XSession::waitFor([&] { return !app.windowTitled(title); }),
            qPrintable("still open: " + titles()));
    }
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

void TestE2eWindows::closeButtonSavesRegionModeAndOpacity()
{
    AppProcess app(*x);
    app.writeIni(QByteArray("[General]\r\nwdgtX=120\r\nwdgtY=140\r\nwdgtW=800\r\nwdgtH=300\r\n"
                            "resizeImpossible=true\r\nopacity=0.5\r\nbackupcnt=5\r\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));

    // A click on the slider's groove right of its handle pages up by 10.
    const QRect bar = app.barGeometry();
    QVERIFY(x->clickUntil(QPoint(bar.right() - 100, bar.top() + 11),
        [&] { return qAbs(x->opacity(app.overlay()) - 0.6) < 0.01; }));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const QByteArray saved = fileBytes(app.iniPath());
    QVERIFY(saved.startsWith("\xEF\xBB\xBF["));
    QVERIFY(!saved.mid(3).contains("\xEF\xBB\xBF"));
    QVERIFY(!saved.contains('\r'));
    const auto entries = iniEntries(saved);
    QCOMPARE(storedRegion(entries), QStringLiteral("120,140 800x300"));
    QCOMPARE(entries.value("resizeImpossible"), QStringLiteral("true"));
    QCOMPARE(entries.value("opacity"), QStringLiteral("0.6"));
    QCOMPARE(entries.value("backupcnt"), QStringLiteral("5"));
    QCOMPARE(entries.size(), 43);
}

QTEST_GUILESS_MAIN(TestE2eWindows)
#include "tst_e2e_windows.moc"
