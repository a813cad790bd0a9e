#include "screens/regionfit.h"

#include <QtTest>

// Where a stored region is shown: whole on the screens, moved the least, shrunk only where it
// does not fit; along with the screens where all of them moved.
class TestRegionFit : public QObject
{
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void fitFrom_data();
    void fitFrom();
    void moveWithTheScreens_data();
    void moveWithTheScreens();
};

void TestRegionFit::fit_data()
{
    QTest::addColumn<QVector<QRect>>("screens");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<QRect>("shown");

    const QVector<QRect> one { QRect(0, 0, 1920, 1080) };
    // A laptop at the left, a taller monitor right of it, a panel on the laptop's bottom.
    const QVector<QRect> two { QRect(0, 0, 1366, 736), QRect(1366, -200, 1920, 1200) };
    const QVector<QRect> leftOfPrimary { QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080) };

    QTest::newRow("inside stays") << one << QRect(100, 100, 800, 400) << QRect(100, 100, 800, 400);
    QTest::newRow("filling the screen stays")
        << one << QRect(0, 0, 1920, 1080) << QRect(0, 0, 1920, 1080);
    QTest::newRow("first run on 1080 lines moves up")
        << one << QRect(800, 800, 800, 800) << QRect(800, 280, 800, 800);
    QTest::newRow("first run on a 1366x768 laptop shrinks and moves")
        << QVector<QRect> { QRect(0, 0, 1366, 768) } << QRect(800, 800, 800, 800)
        << QRect(566, 0, 800, 768);
    QTest::newRow("one pixel too far right")
        << one << QRect(1121, 10, 800, 400) << QRect(1120, 10, 800, 400);
    QTest::newRow("bar above the top") << one << QRect(20, -21, 300, 200) << QRect(20, 0, 300, 200);
    QTest::newRow("far away comes to the nearest corner")
        << one << QRect(5000, 5000, 300, 200) << QRect(1620, 880, 300, 200);
    QTest::newRow("wider and taller than the screen")
        << one << QRect(-50, -50, 4000, 3000) << QRect(0, 0, 1920, 1080);
    QTest::newRow("empty region keeps its size, comes on screen")
        << one << QRect(3000, 50, 0, 0) << QRect(1919, 50, 0, 0);
    QTest::newRow("near the int limit")
        << one << QRect(2147483000, 2147483000, 600, 300) << QRect(1320, 780, 600, 300);
    QTest::newRow("near the negative int limit")
        << one << QRect(-2147483600, -2147483600, 600, 300) << QRect(0, 0, 600, 300);

    QTest::newRow("across two monitors stays")
        << two << QRect(1000, 100, 900, 500) << QRect(1000, 100, 900, 500);
    QTest::newRow("across two monitors, below the laptop's area, goes to the nearer one")
        << two << QRect(1300, 500, 400, 400) << QRect(1366, 500, 400, 400);
    QTest::newRow("above the laptop, beside the taller monitor")
        << two << QRect(500, -150, 400, 300) << QRect(500, 0, 400, 300);
    QTest::newRow("larger than the laptop, on it, shrinks to it")
        << two << QRect(10, 10, 1300, 900) << QRect(10, 0, 1300, 736);
    QTest::newRow("monitor left of the primary, negative coordinates stay")
        << leftOfPrimary << QRect(-1000, 200, 600, 400) << QRect(-1000, 200, 600, 400);
    QTest::newRow("no screens known: as stored")
        << QVector<QRect>() << QRect(5000, 5000, 10, 10) << QRect(5000, 5000, 10, 10);
}

void TestRegionFit::fit()
{
    QFETCH(QVector<QRect>, screens);
    QFETCH(QRect, region);
    QFETCH(QRect, shown);

    QCOMPARE(fitToScreens(region, screens), shown);
}

// Where a window manager keeps the region's corner: never moved from there while giving up a
// part keeps it whole.
void TestRegionFit::fitFrom_data()
{
    QTest::addColumn<QRect>("region");
    QTest::addColumn<QRect>("shown");

    QTest::newRow("whole stays") << QRect(100, 7, 800, 400) << QRect(100, 7, 800, 400);
    QTest::newRow("as tall as the screen, held 7 pixels down, gives up its last 7 rows")
        << QRect(0, 7, 1366, 768) << QRect(0, 7, 1366, 761);
    QTest::newRow("held past the laptop's bottom gives up the part below it")
        << QRect(100, 600, 300, 300) << QRect(100, 600, 300, 168);
    QTest::newRow("corner off the screens moves as at start")
        << QRect(-30, 100, 200, 300) << QRect(0, 100, 200, 300);
    QTest::newRow("across two monitors stays")
        << QRect(1000, 100, 900, 500) << QRect(1000, 100, 900, 500);
}

void TestRegionFit::fitFrom()
{
    QFETCH(QRect, region);
    QFETCH(QRect, shown);

    const QVector<QRect> laptopAndMonitor { QRect(0, 0, 1366, 768), QRect(1366, 0, 1920, 1080) };
    const QRect fitted = fitToScreensFrom(region, laptopAndMonitor);
    QCOMPARE(fitted, shown);
}

void TestRegionFit::moveWithTheScreens_data()
{
    QTest::addColumn<QVector<QRect>>("now");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<QRect>("moved");

    const QRect primary(0, 0, 1920, 1080);
    const QRect second(1920, 0, 1280, 1024);

    QTest::newRow("another primary on Windows: every screen moves, the region goes along")
        << QVector<QRect> { second.translated(-1920, 0), primary.translated(-1920, 0) }
        << QRect(1500, 300, 900, 500) << QRect(-420, 300, 900, 500);
    QTest::newRow("nothing moved: as it was") << QVector<QRect> { primary,
        second } << QRect(1500, 300, 900, 500) << QRect(1500, 300, 900, 500);
    QTest::newRow("one screen moved: as it was")
        << QVector<QRect> { primary, QRect(0, 1080, 1280, 1024) } << QRect(2300, 300, 700, 500)
        << QRect(2300, 300, 700, 500);
    QTest::newRow("a screen unplugged: as it was")
        << QVector<QRect> { primary } << QRect(2300, 300, 700, 500) << QRect(2300, 300, 700, 500);
    QTest::newRow("a lower resolution: as it was") << QVector<QRect> { QRect(0, 0, 1366, 768),
        second } << QRect(900, 500, 800, 500) << QRect(900, 500, 800, 500);
}

void TestRegionFit::moveWithTheScreens()
{
    QFETCH(QVector<QRect>, now);
    QFETCH(QRect, region);
    QFETCH(QRect, moved);

    const QVector<QRect> before { QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024) };
    QCOMPARE(::moveWithTheScreens(region, before, now), moved);
}

QTEST_APPLESS_MAIN(TestRegionFit)
#include "tst_regionfit.moc"
