// What the user sees of the dimming. On X11 only a compositing manager draws a window's
// opacity: under one, the region shows what lies beneath, darkened; without one the overlay is
// solid black, and the program says why and what helps, until a compositor starts.

#include "appprocess.h"
#include "inientries.h"
#include "requiredtools.h"
#include "xsession.h"

#include <QtTest>

#include <memory>

namespace {

const QRect region(300, 200, 900, 600);
const QRgb beneath = qRgb(200, 100, 50);
const QString noticeText = QStringLiteral(
    "No compositing manager runs on this display, so the overlay shows solid black instead of "
    "dimming what lies beneath it. Turn on your desktop's compositing (in its window manager's "
    "settings) or start a compositor such as picom: the dimming turns translucent as soon as one "
    "runs.");

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

bool closeTo(QRgb a, QRgb b, int tolerance)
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

} // namespace

class TestE2eCompositor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void overlayDarkensWhatLiesBeneath_data();
    void overlayDarkensWhatLiesBeneath();
    void noticeWhileNoCompositorRuns_data();
    void noticeWhileNoCompositorRuns();
    void noNoticeUnderAWaylandSession();

private:
    // A window of one colour under the whole region, as an application there would be.
    void putWindowBeneath();
    bool startOnRegion(AppProcess& app, bool adjust, double opacity);
    // Whether the screen inside the overlay, away from the bar and any notice, shows expected;
    // shown holds what it showed last. The compositor draws in its own time.
    bool overlayShows(const AppProcess& app, QRgb expected, QRgb* shown) const;

    std::unique_ptr<XSession> x;
    XWindow windowBeneath = 0;
};

void TestE2eCompositor::initTestCase()
{
    REQUIRE_TOOLS("picom");
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    qInfo("under %s, which %s", qPrintable(x->windowManager()),
        x->compositing() ? "composites" : "does not composite");
}

void TestE2eCompositor::init()
{
    putWindowBeneath();
}

void TestE2eCompositor::cleanup()
{
    x->stopCompositor();
    if (windowBeneath)
        x->destroyWindow(windowBeneath);
    windowBeneath = 0;
}

// Managed under a window manager, so that it is an ordinary window the program stays above;
// smaller than the screen, or openbox would take it for a full-screen one.
void TestE2eCompositor::putWindowBeneath()
{
    windowBeneath = x->createProbe(region.adjusted(-50, -50, 50, 50), beneath,
        x->hasWindowManager() ? XSession::Probe::Managed : XSession::Probe::Unmanaged);
}

bool TestE2eCompositor::startOnRegion(AppProcess& app, bool adjust, double opacity)
{
    app.writeIni(regionIni(region.x(), region.y(), region.width(), region.height(), adjust,
        "opacity=" + QByteArray::number(opacity) + "\n"));
    return app.start();
}

bool TestE2eCompositor::overlayShows(const AppProcess& app, QRgb expected, QRgb* shown) const
{
    const QPoint inside = app.overlayGeometry().bottomLeft() + QPoint(60, -60);
    return XSession::waitFor([&] {
        *shown = x->grab(QRect(inside, QSize(1, 1))).pixel(0, 0);
        return closeTo(*shown, expected, 2);
    });
}

void TestE2eCompositor::overlayDarkensWhatLiesBeneath_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::addColumn<double>("opacity");
    QTest::newRow("fixed mode, 0.3") << false << 0.3;
    QTest::newRow("fixed mode, 0.75") << false << 0.75;
    QTest::newRow("adjust mode, 0.5") << true << 0.5;
    QTest::newRow("adjust mode, 0.9") << true << 0.9;
}

// Under the window manager's own compositor, or picom where it has none: the pixel inside
// the region is the pixel beneath times (1 - opacity), and nothing says otherwise.
void TestE2eCompositor::overlayDarkensWhatLiesBeneath()
{
    QFETCH(bool, adjust);
    QFETCH(double, opacity);
    if (!x->compositing())
        QVERIFY2(x->startCompositor(), "picom did not take the screen");

    AppProcess app(*x);
    app.setCompositorNotice(AppProcess::CompositorNotice::Kept);
    QVERIFY2(startOnRegion(app, adjust, opacity), qPrintable(app.failure()));
    QRgb shown = 0;
    QVERIFY2(overlayShows(app, dimmed(beneath, opacity), &shown),
        qPrintable("inside the overlay " + describe(shown) + ", not "
            + describe(dimmed(beneath, opacity))));
    // The first turn of the event loop, where the program looks for a compositor, is over.
    QVERIFY(app.catchUp());
    QVERIFY2(!app.compositorNoticeBox(), "a notice says no compositor runs");

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QVERIFY2(!app.output().contains("compositing"), qPrintable(app.output()));
}

void TestE2eCompositor::noticeWhileNoCompositorRuns_data()
{
    QTest::addColumn<bool>("adjust");
    QTest::newRow("fixed mode") << false;
    QTest::newRow("adjust mode") << true;
}

// Said at start below the bar, gone once a compositor starts (the dimming then translucent
// without a restart), said again once it has gone.
void TestE2eCompositor::noticeWhileNoCompositorRuns()
{
    QFETCH(bool, adjust);
    if (x->compositing())
        QSKIP("this window manager composites: a compositor always runs");
    constexpr double opacity = 0.6;

    AppProcess app(*x);
    app.setCompositorNotice(AppProcess::CompositorNotice::Kept);
    QVERIFY2(startOnRegion(app, adjust, opacity), qPrintable(app.failure()));
    XWindow notice = 0;
    QVERIFY2(XSession::waitFor([&] { return (notice = app.compositorNoticeBox()) != 0; }),
        "no notice says that no compositor runs");
    QCOMPARE(x->title(notice), QStringLiteral("Noctavel"));
    // Below the bar, never over its controls, and above the overlay it explains.
    QVERIFY2(x->geometry(notice).top() > app.barGeometry().bottom(),
        qPrintable(QStringLiteral("notice at %1, bar's bottom at %2")
                       .arg(x->geometry(notice).top())
                       .arg(app.barGeometry().bottom())));
    if (!x->hasWindowManager())
        QCOMPARE(x->geometry(notice).top(), app.barGeometry().bottom() + 1);
    QVERIFY2(x->isAbove(notice, app.overlay()), "the notice is beneath the overlay");
    // Also above the overlay of the other mode, which a switch maps anew, and back.
    for (int i = 0; i < 2; ++i) {
        const XWindow before = app.overlay();
        x->click(app.modeButton());
        QVERIFY(XSession::waitFor([&] { return app.overlay() && app.overlay() != before; }));
        QVERIFY(app.catchUp());
        QVERIFY2(x->isAbove(notice, app.overlay()),
            "the notice is beneath the overlay after a mode switch");
    }
    QRgb shown = 0;
    QVERIFY2(overlayShows(app, qRgb(0, 0, 0), &shown),
        qPrintable("without a compositor the overlay shows " + describe(shown)));

    QVERIFY2(x->startCompositor(), "picom did not take the screen");
    QVERIFY2(XSession::waitFor([&] { return !app.compositorNoticeBox(); }),
        "the notice stayed once a compositor ran");
    QVERIFY2(overlayShows(app, dimmed(beneath, opacity), &shown),
        qPrintable("once a compositor runs, inside the overlay " + describe(shown) + ", not "
            + describe(dimmed(beneath, opacity))));

    x->stopCompositor();
    QVERIFY2(XSession::waitFor([&] { return app.compositorNoticeBox() != 0; }),
        "nothing said that the compositor had gone");

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(app.output().count(noticeText), 2);
}

// There the X server is XWayland, whose windows the Wayland compositor composites, whether or
// not it owns the X selection.
void TestE2eCompositor::noNoticeUnderAWaylandSession()
{
    if (x->compositing())
        QSKIP("this window manager composites: no notice comes in any case");
    AppProcess app(*x);
    app.environment().insert("WAYLAND_DISPLAY", "wayland-0");
    app.setCompositorNotice(AppProcess::CompositorNotice::Kept);
    QVERIFY2(startOnRegion(app, false, 0.5), qPrintable(app.failure()));
    QVERIFY(app.catchUp());
    QVERIFY2(!app.compositorNoticeBox(), "a notice says no compositor runs");
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

QTEST_GUILESS_MAIN(TestE2eCompositor)
#include "tst_e2e_compositor.moc"
