// Display scaling through the real executable, on an X server whose desktop asks for 200 %
// (Xft.dpi 192): Qt's scaling variables, as such a desktop exports them, move no window and
// change no stored number, while a target still receives them; the bar, 22 pixels high at
// every DPI, looks as it does at 100 %.

#include "appprocess.h"
#include "inientries.h"
#include "inkbands.h"
#include "xsession.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

bool writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(body) == body.size()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The environment a target recorded with `env`, as name to value.
QMap<QString, QString> recordedEnvironment(const QString& path)
{
    QMap<QString, QString> variables;
    for (const QString& line : QString::fromUtf8(fileBytes(path)).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            variables.insert(line.left(eq), line.mid(eq + 1));
    }
    return variables;
}

} // namespace

class TestE2eScaling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void regionStaysScreenPixels_data();
    void regionStaysScreenPixels();
    void barLooksAsAt100Percent_data();
    void barLooksAsAt100Percent();

private:
    QImage barAtFontDpi(int dpi);

    std::unique_ptr<XSession> x;
    QImage barAt96;
};

void TestE2eScaling::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    x->setResources("Xft.dpi:\t192\n");
}

void TestE2eScaling::regionStaysScreenPixels_data()
{
    QTest::addColumn<QStringList>("variables");

    // Each alone made Qt draw a region stored as 100,100 800x400 elsewhere and larger: at
    // 150,150 1200x600, or at 200,200 1600x800.
    QTest::newRow("QT_SCALE_FACTOR") << QStringList { "QT_SCALE_FACTOR=1.5" };
    QTest::newRow("QT_SCREEN_SCALE_FACTORS") << QStringList { "QT_SCREEN_SCALE_FACTORS=2" };
    QTest::newRow("QT_ENABLE_HIGHDPI_SCALING") << QStringList { "QT_ENABLE_HIGHDPI_SCALING=1" };
    QTest::newRow("QT_AUTO_SCREEN_SCALE_FACTOR") << QStringList { "QT_AUTO_SCREEN_SCALE_FACTOR=1" };
    QTest::newRow("QT_DEVICE_PIXEL_RATIO") << QStringList { "QT_DEVICE_PIXEL_RATIO=2" };
    QTest::newRow("all at once") << QStringList { "QT_SCALE_FACTOR=1.5",
        "QT_SCREEN_SCALE_FACTORS=2", "QT_ENABLE_HIGHDPI_SCALING=1" };
}

void TestE2eScaling::regionStaysScreenPixels()
{
    QFETCH(QStringList, variables);

    AppProcess app(*x);
    for (const QString& variable : qAsConst(variables))
        app.environment().insert(variable.section('=', 0, 0), variable.section('=', 1));
    const QString targetDir = app.dir() + QStringLiteral("/target");
    QVERIFY(QDir().mkpath(targetDir));
    const QString target = targetDir + QStringLiteral("/tool.exe");
    const QString recorded = targetDir + QStringLiteral("/env");
    QVERIFY(writeScript(
        target, "#!/bin/sh\nenv > \"$0.tmp\" && mv \"$0.tmp\" \"" + recorded.toUtf8() + "\"\n"));
    QFile ini(targetDir + QStringLiteral("/noctavel.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(regionIni(100, 100, 800, 400, true));
    ini.close();

    QVERIFY2(app.start({ target }), qPrintable(app.failure()));
    QCOMPARE(app.barGeometry(), QRect(100, 100, 800, 22));
    QCOMPARE(app.overlayGeometry(), QRect(100, 122, 800, 378));
    QVERIFY(XSession::waitFor([&] { return QFile::exists(recorded); }));

    x->click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(ini.fileName())), QStringLiteral("100,100 800x400"));
    // What Noctavel keeps from itself, the programs it starts still get.
    const QMap<QString, QString> seen = recordedEnvironment(recorded);
    for (const QString& variable : qAsConst(variables))
        QCOMPARE(seen.value(variable.section('=', 0, 0)), variable.section('=', 1));
}

// A screenshot of the bar of a region 100,100 600x300 in adjust mode, all controls shown.
QImage TestE2eScaling::barAtFontDpi(int dpi)
{
    AppProcess app(*x);
    app.environment().insert(QStringLiteral("QT_FONT_DPI"), QString::number(dpi));
    app.writeIni(regionIni(100, 100, 600, 300, true));
    // Away from the bar, which would show the button under the pointer raised.
    x->movePointer(QPoint(900, 900));
    if (!app.start() || !app.catchUp())
        return QImage();
    const QImage bar = x->grab(app.barGeometry());
    x->click(app.closeButton());
    return app.waitForCleanExit() ? bar : QImage();
}

void TestE2eScaling::barLooksAsAt100Percent_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("100 %") << 96;
    QTest::newRow("125 %") << 120;
    QTest::newRow("150 %") << 144;
    QTest::newRow("200 %") << 192;
}

void TestE2eScaling::barLooksAsAt100Percent()
{
    QFETCH(int, dpi);
    if (barAt96.isNull())
        barAt96 = barAtFontDpi(96);
    QCOMPARE(barAt96.size(), QSize(600, 22));
    const QImage bar = dpi == 96 ? barAt96 : barAtFontDpi(dpi);
    QCOMPARE(bar.size(), QSize(600, 22));

    // The handle's frame takes its top and bottom rows (1 and 20): its text keeps a row of air
    // inside them.
    const QVector<int> text = handleTextRows(bar);
    QVERIFY2(!text.isEmpty(), "the handle shows no text");
    QVERIFY2(text.first() >= 3 && text.last() <= 18,
        qPrintable(QStringLiteral("text in rows %1 to %2").arg(text.first()).arg(text.last())));
    // Icons, gaps, the handle's text and the slider all as at 100 %, so nothing is cut off.
    QVERIFY(bar == barAt96);
}

QTEST_GUILESS_MAIN(TestE2eScaling)
#include "tst_e2e_scaling.moc"
