// The region while the screens change, on a real Xorg with the dummy driver: monitors unplugged,
// plugged in and switched to another resolution while the program runs, with no window manager
// and under each one (NOCTAVEL_E2E_WM). Window managers move windows by themselves when the
// screens change, and openbox and xfwm4 push a window that spans two monitors onto one: the
// region stays whole and on the screens, and what is shown is what is saved.

#include "appprocess.h"
#include "inientries.h"
#include "screenchanges.h"
#include "xsession.h"

#include <QtTest>

#include <memory>

class TestE2eScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void regionWholeWhileScreensChange_data();
    void regionWholeWhileScreensChange();
    void modeSwitchesKeepARegionAcrossMonitors();

private:
    std::unique_ptr<XSession> x;
};

void TestE2eScreens::initTestCase()
{
    x = std::make_unique<XSession>(QSize(1920, 1080), XSession::Server::XorgDummy);
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
}

void TestE2eScreens::init()
{
    QVERIFY2(setTwoMonitors(*x), qPrintable(x->failure()));
}

void TestE2eScreens::regionWholeWhileScreensChange_data()
{
    addScreenChangeRows(x->windowManager() == QLatin1String("xfwm4") ? 7 : 0);
}

void TestE2eScreens::regionWholeWhileScreensChange()
{
    QFETCH(QRect, stored);
    QFETCH(bool, adjust);
    QFETCH(ScreenChange, change);
    QFETCH(QRect, shown);

    AppProcess app(*x);
    app.writeIni(regionIni(stored.x(), stored.y(), stored.width(), stored.height(), adjust));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(XSession::waitFor([&] { return showsRegion(app, stored); }),
        qPrintable(describeWindows(app)));

    QVERIFY2(applyScreenChange(*x, change), qPrintable(x->failure()));
    QVERIFY2(XSession::waitFor([&] { return showsRegion(app, shown); }),
        qPrintable(describeWindows(app)));
    // And there it stays: window managers move windows in answer to the change by themselves.
    QVERIFY2(!XSession::waitFor([&] { return !showsRegion(app, shown); }, 1500),
        qPrintable(describeWindows(app)));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    QCOMPARE(storedRegion(iniEntriesOfFile(app.iniPath())), describeRect(shown));
}

// Every switch maps a new overlay, which openbox and xfwm4 would push onto one monitor.
void TestE2eScreens::modeSwitchesKeepARegionAcrossMonitors()
{
    const QRect across(1500, 300, 900, 500);
    AppProcess app(*x);
    app.writeIni(regionIni(across.x(), across.y(), across.width(), across.height(), false));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY2(XSession::waitFor([&] { return showsRegion(app, across); }),
        qPrintable(describeWindows(app)));

    for (int i = 0; i < 3; ++i) {
        const XWindow before = app.overlay();
        QVERIFY(x->clickUntil(app.modeButton(), [&] {
            const XWindow now = app.overlay();
            return now && now != before;
        }));
        QVERIFY2(XSession::waitFor([&] { return showsRegion(app, across); }),
            qPrintable(describeWindows(app)));
        QVERIFY2(!XSession::waitFor([&] { return !showsRegion(app, across); }, 1000),
            qPrintable(describeWindows(app)));
    }

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(storedRegion(saved), describeRect(across));
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("true"));
}

QTEST_GUILESS_MAIN(TestE2eScreens)
#include "tst_e2e_screens.moc"
