// The Windows package under Wine at the display scalings Windows users run: 100 %, 150 % and
// 200 %, each in a fresh prefix whose desktop DPI (LogPixels) is set before the program first
// starts. The region stays screen pixels, also through a DPI change (WM_DPICHANGED, as on
// reaching a monitor of another DPI) and a restart; the bar keeps its 22 pixels and looks as at
// 100 %; the about box shows all of its text. Screenshots of the bar and the about box at each
// DPI are kept in NOCTAVEL_SCREENSHOTS and named in the output.
//
// The package comes from NOCTAVEL_WINDOWS_ZIP (the ZIP or its unpacked folder); without it
// every test is skipped.

#include "appprocess.h"
#include "inientries.h"
#include "inkbands.h"
#include "winepackagerun.h"
#include "winesupport.h"
#include "xsession.h"

#include <QDir>
#include <QtTest>

#include <memory>

namespace {

const QRect region(120, 90, 640, 300);
const QRect barRect(region.topLeft(), QSize(region.width(), 22));
const QRect overlayRect(region.adjusted(0, 22, 0, 0));
const QString storedAsGiven = QStringLiteral("120,90 640x300");

// What the screen shows of a window once its drawing has settled: the same twice in a row.
QImage settledShot(const XSession& x, const std::function<QRect()>& area)
{
    QImage last;
    QImage shot;
    XSession::waitFor(
        [&] {
            last = shot;
            QTest::qWait(100);
            shot = x.grab(area());
            return !shot.isNull() && shot == last;
        },
        wineTimeoutMs);
    return shot;
}

QString keep(const QImage& image, const QString& name)
{
    QDir().mkpath(QStringLiteral(NOCTAVEL_SCREENSHOTS));
    const QString path = QStringLiteral(NOCTAVEL_SCREENSHOTS "/") + name;
    image.save(path);
    qInfo("screenshot: %s", qPrintable(path));
    return path;
}

// Why the about box's screenshot shows less than all of its text, or nothing when it shows all:
// three lines right of the 64-pixel icon and the OK button below them, every line whole in
// height and ending before the right edge of the column the label and the button share, where
// the label would cut it.
QString aboutTextProblem(const QImage& shot)
{
    const QRgb background = shot.pixel(shot.width() - 1, 0);
    int iconLeft = shot.width();
    for (const InkBand& band : inkBands(shot, background))
        iconLeft = qMin(iconLeft, band.left);
    const QVector<InkBand> bands = inkBands(shot, background, iconLeft + 64);
    if (bands.size() != 4)
        return QStringLiteral("%1 bands of text and button instead of 4").arg(bands.size());
    const InkBand& button = bands.last();
    int tallest = 0;
    for (int i = 0; i < 3; ++i)
        tallest = qMax(tallest, bands[i].bottom - bands[i].top + 1);
    for (int i = 0; i < 3; ++i) {
        const int height = bands[i].bottom - bands[i].top + 1;
        if (height * 2 < tallest)
            return QStringLiteral("line %1 is %2 rows high, line of %3 cut off")
                .arg(i + 1)
                .arg(height)
                .arg(tallest);
        if (bands[i].right >= button.right - 1)
            return QStringLiteral("line %1 reaches column %2, the edge at %3")
                .arg(i + 1)
                .arg(bands[i].right)
                .arg(button.right);
    }
    return QString();
}

} // namespace

class TestWineDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void barLooksAsAt100Percent_data();
    void barLooksAsAt100Percent();
    void aboutBoxShowsAllItsText_data();
    void aboutBoxShowsAllItsText();
    void regionKeptThroughDpiChangeAndRestart_data();
    void regionKeptThroughDpiChangeAndRestart();

private:
    // noctavel.exe in a fresh copy of the package, run by wine in the prefix of a DPI.
    struct WineNoctavel : WinePackageRun
    {
        WineNoctavel(TestWineDpi& test, const QString& prefix)
            : WinePackageRun(*test.x, test.pristine.path(), test.wine, test.wineEnvironment(prefix))
        { }
    };

    void addDpiRows();
    // A prefix whose desktop runs at dpi, made on first use; empty when that failed.
    QString prefixAt(int dpi);
    QProcessEnvironment wineEnvironment(const QString& prefix) const;

    std::unique_ptr<XSession> x;
    QTemporaryDir pristine;
    QString wine;
    QMap<int, QString> prefixes;
    QImage barAt96;
};

QProcessEnvironment TestWineDpi::wineEnvironment(const QString& prefix) const
{
    return ::wineEnvironment(prefix, x->displayName());
}

QString TestWineDpi::prefixAt(int dpi)
{
    if (prefixes.contains(dpi))
        return prefixes.value(dpi);
    const QString prefix = QStringLiteral(NOCTAVEL_WINEPREFIX "-%1").arg(dpi);
    if (!makeFreshPrefix(wineEnvironment(prefix), dpi))
        return QString();
    prefixes.insert(dpi, prefix);
    return prefix;
}

void TestWineDpi::initTestCase()
{
    QString failure;
    if (!unpackGivenPackage(pristine.path(), &wine, &failure)) {
        if (failure.isEmpty())
            QSKIP(noPackageGiven);
        QFAIL(qPrintable(failure));
    }
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestWineDpi::cleanupTestCase()
{
    for (const QString& prefix : qAsConst(prefixes))
        stopWineServer(wineEnvironment(prefix));
}

void TestWineDpi::addDpiRows()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("100 %") << 96;
    QTest::newRow("150 %") << 144;
    QTest::newRow("200 %") << 192;
}

void TestWineDpi::barLooksAsAt100Percent_data()
{
    addDpiRows();
}

void TestWineDpi::barLooksAsAt100Percent()
{
    QFETCH(int, dpi);
    const QString prefix = prefixAt(dpi);
    QVERIFY2(!prefix.isEmpty(), "cannot prepare a Wine prefix");
    WineNoctavel noctavel(*this, prefix);
    QVERIFY(writeFile(
        noctavel.ini(), windowsIni(region.x(), region.y(), region.width(), region.height(), true)));
    // Away from the bar, which would show the button under the pointer raised.
    x->movePointer(QPoint(1000, 900));
    QVERIFY2(noctavel.start(), qPrintable(noctavel.app.failure()));
    QCOMPARE(noctavel.app.barGeometry(), barRect);

    const QImage bar = settledShot(*x, [&] { return noctavel.app.barGeometry(); });
    keep(bar, QStringLiteral("bar-%1dpi.png").arg(dpi));
    // The handle's frame takes its rows 1 and 20: its text keeps a row of air inside them.
    const QVector<int> text = handleTextRows(bar);
    QVERIFY2(!text.isEmpty(), "the handle shows no text");
    QVERIFY2(text.first() >= 3 && text.last() <= 18,
        qPrintable(QStringLiteral("text in rows %1 to %2").arg(text.first()).arg(text.last())));
    if (dpi == 96)
        barAt96 = bar;
    else if (!barAt96.isNull())
        QVERIFY2(bar == barAt96, "the bar looks different than at 100 %");
    QVERIFY2(noctavel.closeCleanly(), qPrintable(noctavel.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(noctavel.ini())), storedAsGiven);
}

void TestWineDpi::aboutBoxShowsAllItsText_data()
{
    addDpiRows();
}

void TestWineDpi::aboutBoxShowsAllItsText()
{
    QFETCH(int, dpi);
    const QString prefix = prefixAt(dpi);
    QVERIFY2(!prefix.isEmpty(), "cannot prepare a Wine prefix");
    WineNoctavel noctavel(*this, prefix);
    QVERIFY(writeFile(
        noctavel.ini(), windowsIni(region.x(), region.y(), region.width(), region.height(), true)));
    QVERIFY2(noctavel.start(), qPrintable(noctavel.app.failure()));

    noctavel.click(noctavel.app.aboutButton());
    XWindow about = 0;
    QVERIFY(XSession::waitFor(
        [&] { return (about = noctavel.app.windowTitled(QStringLiteral("Version"))) != 0; },
        wineTimeoutMs));
    const QImage aboutShot = settledShot(*x, [&] { return x->geometry(about); });
    const QRect aboutRect = x->geometry(about);
    keep(aboutShot, QStringLiteral("about-%1dpi.png").arg(dpi));
    QVERIFY2(aboutRect.width() >= 468 && aboutRect.height() >= 145,
        qPrintable(QStringLiteral("%1x%2").arg(aboutRect.width()).arg(aboutRect.height())));
    const QString problem = aboutTextProblem(aboutShot);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    const InkBand ok = inkBands(aboutShot, aboutShot.pixel(aboutShot.width() - 1, 0)).last();
    noctavel.click(
        aboutRect.topLeft() + QPoint((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2));
    QVERIFY(XSession::waitFor(
        [&] { return !noctavel.app.windowTitled(QStringLiteral("Version")); }, wineTimeoutMs));
    // The bar takes clicks again only once the dialog's loop has returned, which nothing on the
    // X server shows: a hand clicks again until the bar goes.
    const QPoint close = noctavel.app.closeButton();
    QVERIFY(XSession::waitFor(
        [&] {
            noctavel.click(close);
            return XSession::waitFor([&] { return !noctavel.app.bar(); }, 3000);
        },
        wineTimeoutMs));
    QVERIFY2(noctavel.app.waitForCleanExit(wineTimeoutMs), qPrintable(noctavel.app.output()));
}

void TestWineDpi::regionKeptThroughDpiChangeAndRestart_data()
{
    addDpiRows();
}

void TestWineDpi::regionKeptThroughDpiChangeAndRestart()
{
    QFETCH(int, dpi);
    const QString prefix = prefixAt(dpi);
    QVERIFY2(!prefix.isEmpty(), "cannot prepare a Wine prefix");
    WineNoctavel noctavel(*this, prefix);
    QVERIFY(writeFile(noctavel.ini(),
        windowsIni(region.x(), region.y(), region.width(), region.height(), false)));
    QVERIFY2(noctavel.start(), qPrintable(noctavel.app.failure()));
    QCOMPARE(noctavel.app.barGeometry(), barRect);
    QCOMPARE(noctavel.app.overlayGeometry(), overlayRect);

    // Both windows are told of a monitor at twice this DPI, with a rectangle twice their size.
    QString report;
    QVERIFY2(runWine(wineEnvironment(prefix),
                 { QStringLiteral(NOCTAVEL_WINE_DPICHANGE), QString::number(2 * dpi) }, &report),
        qPrintable(report));
    const QStringList windows = report.split('\n', Qt::SkipEmptyParts).filter(" -> ");
    QCOMPARE(windows.size(), 2);
    for (const QString& window : windows)
        QCOMPARE(window.section(" -> ", 1).trimmed(), window.section(" -> ", 0, 0));
    // Windows' view above is the one that counts; on the X server, where Wine answers no ping,
    // nothing may move for a while either.
    QVERIFY(!XSession::waitFor(
        [&] {
            return noctavel.app.barGeometry() != barRect
                || noctavel.app.overlayGeometry() != overlayRect;
        },
        1000));
    QVERIFY2(noctavel.closeCleanly(), qPrintable(noctavel.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(noctavel.ini())), storedAsGiven);

    QVERIFY2(noctavel.start(), qPrintable(noctavel.app.failure()));
    QCOMPARE(noctavel.app.barGeometry(), barRect);
    QCOMPARE(noctavel.app.overlayGeometry(), overlayRect);
    QVERIFY2(noctavel.closeCleanly(), qPrintable(noctavel.app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(noctavel.ini())), storedAsGiven);
}

QTEST_GUILESS_MAIN(TestWineDpi)
#include "tst_wine_dpi.moc"
