// Hours of use in a minute: 500 mode switches and 500 drag steps on the real program, then a
// normal close. Every overlay that a switch replaces must really be freed.

#include "appprocess.h"
#include "inientries.h"
#include "xsession.h"

#include <QtTest>

#include <memory>

class TestE2eLongRun : public QObject
{
    Q_OBJECT

private slots:
    void manySwitchesAndDragSteps();
};

void TestE2eLongRun::manySwitchesAndDragSteps()
{
    XSession x;
    QVERIFY2(x.isReady(), qPrintable(x.failure()));
    AppProcess app(x);
    app.writeIni(regionIni(300, 200, 600, 400, true, "opacity=0.7\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    const QRect overlay = app.overlayGeometry();

    qint64 warmedUp = 0;
    for (int i = 1; i <= 500; ++i) {
        const XWindow before = app.overlay();
        x.click(app.modeButton());
        QVERIFY2(XSession::waitFor([&] {
            const XWindow now = app.overlay();
            return now && now != before && x.geometry(now) == overlay;
        }),
            qPrintable(QString("switch %1").arg(i)));
        if (i == 20)
            warmedUp = app.residentKiB();
    }
    const qint64 afterSwitches = app.residentKiB();

    const QPoint handle = app.handle();
    const QRect bar = app.barGeometry();
    x.movePointer(handle);
    x.pressButton();
    for (int step = 1; step <= 500; ++step) {
        x.movePointer(handle + QPoint(step, step % 2));
        QVERIFY2(XSession::waitFor([&] {
            return app.barGeometry().topLeft() == bar.topLeft() + QPoint(step, step % 2);
        }),
            qPrintable(QString("drag step %1").arg(step)));
    }
    x.releaseButton();
    QCOMPARE(app.overlayGeometry(), overlay.translated(500, 0));
    const qint64 afterDrag = app.residentKiB();

    x.click(app.closeButton());
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), QStringLiteral("800,200 600x400"));
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("true"));
    QCOMPARE(saved.value("opacity"), QStringLiteral("0.7"));

    qInfo("resident memory: %lld KiB after 20 switches, %lld KiB after 500, %lld KiB after the "
          "drag",
        warmedUp, afterSwitches, afterDrag);
#ifdef NOCTAVEL_SANITIZED
    qInfo("not compared: AddressSanitizer keeps freed memory in quarantine");
#else
    // 480 overlays kept alive hold some 430 MB of window buffers; the allocator's noise here
    // is about 1 MB.
    QVERIFY2(afterSwitches - warmedUp < 4096, "memory grows with every mode switch");
    QVERIFY2(afterDrag - warmedUp < 4096, "memory grows while dragging");
#endif
}

QTEST_GUILESS_MAIN(TestE2eLongRun)
#include "tst_e2e_longrun.moc"
