// The keyboard and the tray drive the real program: global shortcuts pressed while an ordinary
// program has the focus, with the lock keys on and with a key another program took first, the
// settings file with and without [shortcuts], and the icon in a real XEmbed tray.

#include "appprocess.h"
#include "defaultshortcuts.h"
#include "inientries.h"
#include "settings/appsettings.h"
#include "xsession.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QRect region(400, 200, 600, 400);
const QRect barArea(400, 200, 600, 22);
const QRect overlayArea(400, 222, 600, 378);

QByteArray regionWith(const QByteArray& extra, bool adjust = false)
{
    return regionIni(region.x(), region.y(), region.width(), region.height(), adjust, extra);
}

} // namespace

class TestE2eKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void eachActionWhileAnotherProgramHasTheFocus();
    void withLockKeysOn_data();
    void withLockKeysOn();
    void heldKeyActsOnce();
    void keysFollowAnotherKeyboardMapping();
    void keyAnotherProgramHolds();
    void fileWithoutShortcutsIsSavedAsEver();
    void shortcutsAsTheFileSetsThem();
    void trayIconClickAndMenu();
    void trayThatStartsLater();
    void trayGoneWhileHiddenShowsTheDimming();

private:
    // Gives the focus to an ordinary program's window, then presses the keys.
    void press(const QStringList& keys);
    bool hidden(const AppProcess& app) const { return !app.bar() && !app.overlay(); }
    bool shownAsBefore(const AppProcess& app) const
    {
        return app.bar() && app.overlay() && app.barGeometry() == barArea
            && app.overlayGeometry() == overlayArea;
    }
    XWindow shortcutNotice(const AppProcess& app) const;
    // Opens the tray icon's menu and picks its entry at index (separators left out).
    void chooseFromTrayMenu(const AppProcess& app, int index);

    std::unique_ptr<XSession> x;
    XWindow ordinary = 0;
    bool menuClicks = false;
};

void TestE2eKeys::initTestCase()
{
    x = std::make_unique<XSession>();
    QVERIFY2(x->isReady(), qPrintable(x->failure()));
    qInfo("under %s", qPrintable(x->windowManager()));
    // Away from the region, so that no window of Noctavel's ever covers it.
    ordinary
        = x->createProbe(QRect(20, 20, 300, 150), qRgb(255, 255, 255), XSession::Probe::Managed);
    // The server takes the first key of the test's keyboard for a change of keyboard, and counts
    // the modifiers held with it only from the next key on.
    x->activate(ordinary);
    x->pressKeys({ QStringLiteral("Shift_L") });
}

void TestE2eKeys::init()
{
    x->stopTray();
}

void TestE2eKeys::press(const QStringList& keys)
{
    x->activate(ordinary);
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(ordinary); }));
    x->pressKeys(keys);
}

XWindow TestE2eKeys::shortcutNotice(const AppProcess& app) const
{
    for (XWindow window : x->windowsOf(app.pid())) {
        if (x->role(window) == QLatin1String("shortcut-notice"))
            return window;
    }
    return 0;
}

void TestE2eKeys::eachActionWhileAnotherProgramHasTheFocus()
{
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.8\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.catchUp());

    press(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return hidden(app); }));
    press(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    QVERIFY(app.overlayAtOpacity(0.8));
    // Shown again without taking the focus from the program the user works in, as the bar asks
    // (_NET_WM_USER_TIME 0).
    QVERIFY(app.catchUp());
    x->syncWithWindowManager();
    if (x->windowManager() == QLatin1String("openbox")
        || x->windowManager() == QLatin1String("xfwm4"))
        QEXPECT_FAIL(
            "", "openbox and xfwm4 focus a window mapped again whatever it asks", Continue);
    QVERIFY(x->hasFocus(ordinary));

    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.85); }));
    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.9); }));
    // At the slider's end it stays.
    press(darkerKeys);
    QVERIFY(app.catchUp());
    QVERIFY(app.overlayAtOpacity(0.9));

    const XWindow fixedOverlay = app.overlay();
    press(modeKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlay() && app.overlay() != fixedOverlay; }));
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    QVERIFY(app.overlayAtOpacity(0.9));
    QVERIFY(app.catchUp());
    x->syncWithWindowManager();
    QVERIFY(x->hasFocus(ordinary));

    // As fast as the keys go.
    for (int step = 0; step < 12; ++step)
        press(lighterKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.3); }));
    press(lighterKeys);
    QVERIFY(app.catchUp());
    QVERIFY(app.overlayAtOpacity(0.3));

    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(saved.value("opacity"), QStringLiteral("0.3"));
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("true"));
    QCOMPARE(storedRegion(saved), QStringLiteral("400,200 600x400"));
}

void TestE2eKeys::withLockKeysOn_data()
{
    QTest::addColumn<QStringList>("locks");
    QTest::newRow("NumLock") << QStringList { "Num_Lock" };
    QTest::newRow("CapsLock") << QStringList { "Caps_Lock" };
    QTest::newRow("NumLock and CapsLock") << QStringList { "Num_Lock", "Caps_Lock" };
}

void TestE2eKeys::withLockKeysOn()
{
    QFETCH(QStringList, locks);
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.5\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.catchUp());
    for (const QString& lock : locks)
        press({ lock });
    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.55); }));
    press(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return hidden(app); }));
    press(toggleKeys);
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    // The locks off again for the next test.
    for (const QString& lock : locks)
        press({ lock });
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

void TestE2eKeys::heldKeyActsOnce()
{
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.5\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.catchUp());
    x->activate(ordinary);
    QVERIFY(XSession::waitFor([&] { return x->hasFocus(ordinary); }));
    // Long enough for the server to repeat it a dozen times.
    x->pressKeys(darkerKeys, 1200);
    QVERIFY(app.catchUp());
    QVERIFY(app.overlayAtOpacity(0.55));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

// A shortcut is its keys, wherever a layout puts them.
void TestE2eKeys::keysFollowAnotherKeyboardMapping()
{
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.5\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.catchUp());
    x->swapKeys(QStringLiteral("F11"), QStringLiteral("F7"));
    const auto swapBack
        = qScopeGuard([&] { x->swapKeys(QStringLiteral("F11"), QStringLiteral("F7")); });
    QVERIFY(app.catchUp());
    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.55); }));
    press(withModifiers("F7"));
    QVERIFY(app.catchUp());
    QVERIFY(app.overlayAtOpacity(0.55));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

void TestE2eKeys::keyAnotherProgramHolds()
{
    // This connection holds the toggle's default, as a program that took it first.
    QVERIFY(x->grabKey(toggleKeys));
    const auto release = qScopeGuard([&] { x->ungrabKey(toggleKeys); });
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.5\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return shortcutNotice(app) != 0; }));
    // Below the bar.
    QCOMPARE(x->geometry(shortcutNotice(app)).top() > barArea.bottom(), true);

    // The others work; the one held goes to its holder and hides nothing.
    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.55); }));
    press(toggleKeys);
    QVERIFY(app.catchUp());
    QVERIFY(app.bar());
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));

    // Said once, naming the key, its action and the file.
    const QString output = app.output();
    QCOMPARE(output.count("Ctrl+Alt+Shift+F9"), 1);
    QVERIFY2(output.contains("toggle under [shortcuts] (show or hide the dimming)")
            && output.contains("another program holds it already")
            && output.contains(QDir::toNativeSeparators(app.iniPath())),
        qPrintable(output));
    QVERIFY2(!output.contains("F11"), qPrintable(output));
}

void TestE2eKeys::fileWithoutShortcutsIsSavedAsEver()
{
    const QByteArray ini = regionWith("opacity=0.5\nunknownKey=kept\n\n[notes]\nfirst=1\n");
    AppProcess app(*x);
    app.writeIni(ini);
    QVERIFY2(app.start(), qPrintable(app.failure()));
    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.55); }));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));

    // The file a save of the same settings writes where no shortcut exists, as the slider
    // would have left them.
    QTemporaryDir dir;
    QFile original(dir.filePath("noctavel.ini"));
    QVERIFY(original.open(QIODevice::WriteOnly));
    original.write(ini);
    original.close();
    AppSettings settings;
    settings.load(dir.path());
    settings.opacity = 0.55;
    QVERIFY(settings.save().isEmpty());
    const QByteArray saved = fileBytes(app.iniPath());
    QCOMPARE(saved, fileBytes(settings.iniPath));
    QVERIFY(!saved.contains("shortcuts"));
}

void TestE2eKeys::shortcutsAsTheFileSetsThem()
{
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.5\n\n[shortcuts]\ntoggle=Meta+Shift+D\nopacityDown=\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.catchUp());

    // Turned off, and moved to another key: the defaults do nothing.
    press(lighterKeys);
    press(toggleKeys);
    QVERIFY(app.catchUp());
    QVERIFY(app.overlayAtOpacity(0.5));
    QVERIFY(app.bar());
    // The one set, and a default the file leaves alone.
    press({ "Super_L", "Shift_L", "d" });
    QVERIFY(XSession::waitFor([&] { return hidden(app); }));
    press({ "Super_L", "Shift_L", "d" });
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    press(darkerKeys);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.55); }));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));

    // Kept as written (the settings writer sorts a section's keys), and nothing added to it.
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(saved.value("opacity"), QStringLiteral("0.55"));
    QStringList shortcuts;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        if (it.key().startsWith("shortcuts/"))
            shortcuts << it.key() + '=' + it.value();
    }
    QCOMPARE(shortcuts, QStringList({ "shortcuts/opacityDown=", "shortcuts/toggle=Meta+Shift+D" }));
    QVERIFY(
        fileBytes(app.iniPath()).contains("\n[shortcuts]\nopacityDown=\ntoggle=Meta+Shift+D\n"));
}

void TestE2eKeys::chooseFromTrayMenu(const AppProcess& app, int index)
{
    const QRect icon = x->geometry(app.trayIcon());
    const QVector<XWindow> before = x->windowsOf(app.pid());
    // Each time at another end of the icon: two right clicks at one point in quick succession
    // are a double click, which opens no menu.
    menuClicks = !menuClicks;
    x->click(icon.center() + QPoint(menuClicks ? -7 : 7, 0), 3);
    XWindow menu = 0;
    QVERIFY(XSession::waitFor([&] {
        for (XWindow window : x->windowsOf(app.pid())) {
            if (!before.contains(window))
                menu = window;
        }
        return menu != 0;
    }));
    // The menu has the keyboard: the first Down takes its first entry.
    for (int i = 0; i <= index; ++i)
        x->pressKeys({ QStringLiteral("Down") });
    x->pressKeys({ QStringLiteral("Return") });
    QVERIFY(XSession::waitFor([&] { return !x->windowsOf(app.pid()).contains(menu); }));
}

// The entries of the menu, in order.
enum TrayEntry
{
    ShowHide,
    AdjustMode,
    FixedMode,
    Darker,
    Lighter,
    Opacity30,
    Opacity50,
    Opacity70,
    Opacity90,
    About,
    Quit
};

void TestE2eKeys::trayIconClickAndMenu()
{
    QVERIFY(x->startTray());
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.5\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return app.trayIcon() != 0; }));

    const QPoint icon = x->geometry(app.trayIcon()).center();
    x->click(icon);
    QVERIFY(XSession::waitFor([&] { return hidden(app); }));
    // Hidden, the icon stays.
    QVERIFY(app.trayIcon());
    x->click(icon);
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));

    chooseFromTrayMenu(app, Opacity70);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.7); }));
    chooseFromTrayMenu(app, Darker);
    QVERIFY(XSession::waitFor([&] { return app.overlayAtOpacity(0.75); }));
    const XWindow fixedOverlay = app.overlay();
    chooseFromTrayMenu(app, AdjustMode);
    QVERIFY(XSession::waitFor([&] { return app.overlay() && app.overlay() != fixedOverlay; }));
    chooseFromTrayMenu(app, ShowHide);
    QVERIFY(XSession::waitFor([&] { return hidden(app); }));

    // Quit while hidden ends the program as the close button does: it saves.
    chooseFromTrayMenu(app, Quit);
    QVERIFY2(app.waitForCleanExit(), qPrintable(app.output()));
    const auto saved = iniEntriesOfFile(app.iniPath());
    QCOMPARE(saved.value("opacity"), QStringLiteral("0.75"));
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("true"));
    QCOMPARE(storedRegion(saved), QStringLiteral("400,200 600x400"));
}

void TestE2eKeys::trayThatStartsLater()
{
    AppProcess app(*x);
    app.writeIni(regionWith("opacity=0.5\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(app.catchUp());
    QVERIFY(!app.trayIcon());
    QVERIFY(x->startTray());
    QVERIFY(XSession::waitFor([&] { return app.trayIcon() != 0; }));
    x->click(x->geometry(app.trayIcon()).center());
    QVERIFY(XSession::waitFor([&] { return hidden(app); }));
    x->click(x->geometry(app.trayIcon()).center());
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

void TestE2eKeys::trayGoneWhileHiddenShowsTheDimming()
{
    QVERIFY(x->startTray());
    AppProcess app(*x);
    // No toggle shortcut: the tray is the only way back.
    app.writeIni(regionWith("opacity=0.5\n\n[shortcuts]\ntoggle=\n"));
    QVERIFY2(app.start(), qPrintable(app.failure()));
    QVERIFY(XSession::waitFor([&] { return app.trayIcon() != 0; }));
    x->click(x->geometry(app.trayIcon()).center());
    QVERIFY(XSession::waitFor([&] { return hidden(app); }));
    x->stopTray();
    QVERIFY(XSession::waitFor([&] { return shownAsBefore(app); }));
    QVERIFY2(app.closeWithButton(), qPrintable(app.output()));
}

QTEST_GUILESS_MAIN(TestE2eKeys)
#include "tst_e2e_keys.moc"
