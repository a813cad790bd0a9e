#include "control/dimmingcontrol.h"
#include "control/globalshortcuts.h"
#include "inientries.h"
#include "settings/appsettings.h"
#include "windows/noctavel.h"
#include "windows/noctavelmain.h"
#include "windows/noticebox.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The desktop's side, as the test has it answer: every shortcut taken but those it refuses.
class DesktopShortcuts : public GlobalShortcuts
{
public:
    // Answers inside the call, before bind returns, so the refuse list must be filled before the
    // control gets to ask.
    void bind(const QVector<Request>& asked) override
    {
        requests = asked;
        for (const Request& request : asked) {
            if (refuse.contains(request.id))
                emit refused(request.id, QStringLiteral("another program holds it already"));
            else
                emit bound(request.id, request.keys.toString());
        }
    }
    // Sends the signal whether or not the shortcut was bound, which lets a test check that a
    // refused one has no effect.
    void press(const QString& id) { emit activated(id); }
    // Refuses a shortcut after it was bound, as when the desktop takes it away during the run.
    void lose(const QString& id) { emit refused(id, QStringLiteral("the desktop let it go")); }

    QVector<Request> requests;
    QStringList refuse;
};

// The bar as the program builds it, over a settings file of its own, with the control that
// drives it. The offscreen platform has no tray.
struct Controlled
{
    // The order matters: the file is written and closed before the settings are loaded from its
    // folder, and the refusals are set before the control exists. The raw pointer is taken before
    // ownership of the shortcuts moves to the control.
    explicit Controlled(const QByteArray& ini, const QStringList& refuse = {})
    {
        QFile file(dir.filePath("noctavel.ini"));
        if (file.open(QIODevice::WriteOnly))
            file.write(ini);
        file.close();
        settings.load(dir.path());
        bar = std::make_unique<NoctavelMain>(settings, QString());
        bar->show();
        auto shortcuts = std::make_unique<DesktopShortcuts>();
        desktop = shortcuts.get();
        desktop->refuse = refuse;
        control = std::make_unique<DimmingControl>(*bar, settings, std::move(shortcuts));
    }
    // The control goes first because it was given references to the bar and the settings. After
    // close() both pointers are already null and the resets do nothing.
    ~Controlled()
    {
        control.reset();
        bar.reset();
    }

    // Once the event loop has turned, as the program starts it.
    bool started()
    {
        // Waits for the first request and returns false if none comes in time. A fixture with
        // every shortcut turned off would therefore never count as started.
        return QTest::qWaitFor([&] { return !desktop->requests.isEmpty(); });
    }
    // Looked up anew on each call because a change of mode replaces the overlay; a pointer kept
    // from before would dangle.
    QWidget* overlay() const { return bar->findChild<Noctavel*>(); }
    QList<NoticeBox*> notices() const { return bar->findChildren<NoticeBox*>(); }
    // Destroys the bar before reading the file, since closing is what writes the current values.
    // The bar and the desktop pointer must not be used afterwards.
    QMap<QString, QString> close()
    {
        control.reset();
        bar.reset();
        return iniEntriesOfFile(dir.filePath("noctavel.ini"));
    }

    // Declared first and so destroyed last: the folder has to outlive the bar, which still saves
    // into it while closing.
    QTemporaryDir dir;
    AppSettings settings;
    std::unique_ptr<NoctavelMain> bar;
    // Not owned here; valid only as long as the control lives.
    DesktopShortcuts* desktop = nullptr;
    std::unique_ptr<DimmingControl> control;
};

// Ends inside the General group, so tests can append further general entries directly, but must do
// so before they open a shortcuts group.
const QByteArray region = "[General]\nwdgtX=40\nwdgtY=30\nwdgtW=600\nwdgtH=400\n";

} // namespace

class TestDimmingControl : public QObject
{
    Q_OBJECT

private slots:
    void asksForTheKeysOfTheSettings();
    void opacityStepsStayWithinTheSlider_data();
    void opacityStepsStayWithinTheSlider();
    void modeSwitchesAsTheButtonDoes();
    void toggleHidesEverythingAndShowsItAgainAsItWas();
    void hiddenOnlyWhileSomethingCanShowItAgain();
    void whatFailsIsSaidOnceTogether();
    void trayMenuShowsTheShortcutsAndDrivesTheBar();
};

void TestDimmingControl::asksForTheKeysOfTheSettings()
{
    // Set before the fixture is built, because the unreadable combination is reported while it
    // starts. The test also fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ctrl\\+Alt\\+Foo"));
    Controlled fixture(
        region + "\n[shortcuts]\ntoggle=Ctrl+Alt+F8\nopacityDown=\nmode=Ctrl+Alt+Foo\n");
    QVERIFY(fixture.started());
    // The one the user changed, the default of the one left out; none for the one turned off
    // or the one not understood.
    QCOMPARE(fixture.desktop->requests.size(), 2);
    // Checked by index, so the order of the requests is fixed too: toggle comes before opacityUp.
    QCOMPARE(fixture.desktop->requests[0].id, QStringLiteral("toggle"));
    QCOMPARE(fixture.desktop->requests[0].keys.toString(), QStringLiteral("Ctrl+Alt+F8"));
    QVERIFY(!fixture.desktop->requests[0].description.isEmpty());
    QCOMPARE(fixture.desktop->requests[1].id, QStringLiteral("opacityUp"));
    QCOMPARE(fixture.desktop->requests[1].keys.toString(), QStringLiteral("Ctrl+Alt+Shift+F11"));
    QTRY_COMPARE(fixture.notices().size(), 1);
}

void TestDimmingControl::opacityStepsStayWithinTheSlider_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("saved");

    // One step is five hundredths, and "darker" raises the value. The slider counts in percent, so
    // 0.5 becomes 55 and is saved as 0.55.
    QTest::newRow("0.5 darker: 0.55") << QByteArray("0.5") << "opacityUp" << 55 << "0.55";
    QTest::newRow("0.5 lighter: 0.45") << QByteArray("0.5") << "opacityDown" << 45 << "0.45";
    // A step adds to the stored value and does not snap to multiples of five. In floating point
    // 0.57 * 100 falls just below 57, so cutting off the decimals would start from 56 and end at
    // 61.
    QTest::newRow("0.57 darker: 0.62") << QByteArray("0.57") << "opacityUp" << 62 << "0.62";
    // A full step would reach 0.92, so it is cut to the upper limit of 0.9. At the other end, 0.32
    // would fall to 0.27 and stops at 0.3.
    QTest::newRow("0.87 darker: 0.9, no further")
        << QByteArray("0.87") << "opacityUp" << 90 << "0.9";
    QTest::newRow("0.9 darker: stays") << QByteArray("0.9") << "opacityUp" << 90 << "0.9";
    QTest::newRow("0.3 lighter: stays") << QByteArray("0.3") << "opacityDown" << 30 << "0.3";
    QTest::newRow("0.32 lighter: 0.3") << QByteArray("0.32") << "opacityDown" << 30 << "0.3";
}

void TestDimmingControl::opacityStepsStayWithinTheSlider()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, action);
    QFETCH(int, slider);
    QFETCH(QString, saved);

    Controlled fixture(region + "opacity=" + stored + "\n");
    QVERIFY(fixture.started());
    fixture.desktop->press(action);
    QCOMPARE(fixture.bar->findChild<QSlider*>()->value(), slider);
    // Qt keeps a window's opacity in 255 steps: 0.55 is held as 140/255, about 0.549. The
    // comparison allows for one such step.
    QVERIFY(qAbs(fixture.overlay()->windowOpacity() - slider / 100.0) <= 1.0 / 255);
    QCOMPARE(fixture.close().value("opacity"), saved);
}

void TestDimmingControl::modeSwitchesAsTheButtonDoes()
{
    Controlled fixture(region + "resizeImpossible=false\n");
    QVERIFY(fixture.started());
    QPointer<QWidget> fixed = fixture.overlay();
    fixture.desktop->press("mode");
    // Null straight after the key press, with no turn of the event loop between: the old overlay
    // is deleted at once, not later.
    QVERIFY(fixed.isNull());
    QVERIFY(fixture.bar->isAdjustMode());
    QVERIFY(!fixture.overlay()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    QVERIFY(fixture.bar->findChild<QSlider*>()->isVisible());
    // The stored entry is true in adjust mode and false in fixed mode, the reverse of what its
    // name suggests.
    QCOMPARE(fixture.close().value("resizeImpossible"), QStringLiteral("true"));
}

void TestDimmingControl::toggleHidesEverythingAndShowsItAgainAsItWas()
{
    Controlled fixture(region + "opacity=0.6\nresizeImpossible=true\n");
    QVERIFY(fixture.started());
    // Showing a notice also logs its text as a warning, which has to be expected first and here
    // must match exactly.
    QTest::ignoreMessage(QtWarningMsg, "Cannot start /a: No such file or directory");
    NoticeBox::show(
        QStringLiteral("Cannot start /a: No such file or directory"), fixture.bar.get());

    fixture.desktop->press("toggle");
    QVERIFY(!fixture.bar->isVisible());
    QVERIFY(!fixture.overlay()->isVisible());
    QVERIFY(!fixture.notices().first()->isVisible());
    // What happens meanwhile waits: a notice, another mode (the new overlay stays hidden), a
    // darker dimming.
    QTest::ignoreMessage(QtWarningMsg, "later");
    NoticeBox::show(QStringLiteral("later"), fixture.bar.get());
    // Goes from adjust to fixed mode while hidden, and the next press raises the opacity from 0.6
    // to 0.65. Both are checked after the dimming is shown again.
    fixture.desktop->press("mode");
    fixture.desktop->press("opacityUp");
    // Looks at every top-level window, so a new overlay or notice that opened by itself is caught
    // too.
    for (const QWidget* window : QApplication::topLevelWidgets())
        QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));

    fixture.desktop->press("toggle");
    // The region of 600x400 at 40,30 is shared out: the bar takes the top 22 pixels, and the
    // overlay starts at 30 + 22 = 52 with the remaining 378.
    QCOMPARE(fixture.bar->geometry(), QRect(40, 30, 600, 22));
    QVERIFY(fixture.overlay()->isVisible());
    QCOMPARE(fixture.overlay()->geometry(), QRect(40, 52, 600, 378));
    QVERIFY(fixture.overlay()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    QVERIFY(qAbs(fixture.overlay()->windowOpacity() - 0.65) <= 1.0 / 255);
    QCOMPARE(fixture.notices().size(), 2);
    for (const NoticeBox* notice : fixture.notices())
        QVERIFY(notice->isVisible());

    // Closed while hidden, it saves all the same.
    fixture.desktop->press("toggle");
    const auto saved = fixture.close();
    QCOMPARE(saved.value("opacity"), QStringLiteral("0.65"));
    QCOMPARE(saved.value("resizeImpossible"), QStringLiteral("false"));
    // The saved region is bar and overlay together, so hiding and showing must not shrink it to
    // either one.
    QCOMPARE(storedRegion(saved), QStringLiteral("40,30 600x400"));
}

// The offscreen platform has no tray: only a working toggle shortcut can bring the dimming back.
void TestDimmingControl::hiddenOnlyWhileSomethingCanShowItAgain()
{
    {
        // The block destroys the first fixture before the second one is built, so each starts with
        // windows and settings of its own.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("another program holds it"));
        Controlled refused(region, { "toggle" });
        QVERIFY(refused.started());
        QVERIFY(!refused.control->hidingOffered());
        // With the shortcut refused and no tray, hiding would leave no way back, so the press must
        // leave the bar visible.
        refused.desktop->press("toggle");
        QVERIFY(refused.bar->isVisible());
        QTRY_COMPARE(refused.notices().size(), 1);
    }
    Controlled fixture(region);
    QVERIFY(fixture.started());
    QVERIFY(fixture.control->hidingOffered());
    fixture.desktop->press("toggle");
    QVERIFY(!fixture.bar->isVisible());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("let it go"));
    // Losing the shortcut while hidden brings everything back within the same call; only the
    // notice about it may come later, hence the wait below.
    fixture.desktop->lose("toggle");
    QVERIFY(fixture.bar->isVisible());
    QVERIFY(fixture.overlay()->isVisible());
    QTRY_COMPARE(fixture.notices().size(), 1);
}

void TestDimmingControl::whatFailsIsSaidOnceTogether()
{
    QStringList warnings;
    // Installing a null handler returns the one in place, kept so that it can be put back at the
    // end.
    QtMessageHandler previous = qInstallMessageHandler(nullptr);
    // Only a lambda without captures converts to the plain function pointer Qt takes, so the
    // handler reaches the list through this static pointer.
    static QStringList* collected = nullptr;
    collected = &warnings;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg && text.contains("shortcut"))
            *collected << text;
    });
    {
        // Two different failures at once: a combination that cannot be read and a shortcut the
        // desktop refuses. Both must end up in a single notice.
        Controlled fixture(region + "\n[shortcuts]\nopacityDown=Ctrl+Alt+Foo\n", { "mode" });
        QVERIFY(fixture.started());
        QTRY_COMPARE(fixture.notices().size(), 1);
        const QString text = fixture.notices().first()->text();
        QVERIFY2(text.contains("opacityDown") && text.contains("Ctrl+Alt+Foo")
                && text.contains("not a key combination"),
            qPrintable(text));
        QVERIFY2(text.contains("mode") && text.contains("Ctrl+Alt+Shift+F12")
                && text.contains("another program holds it"),
            qPrintable(text));
        QVERIFY2(
            text.contains(QDir::toNativeSeparators(fixture.settings.iniPath)), qPrintable(text));
        // Shortcuts that work are left out, so the notice names just the ones the user has to
        // change.
        QVERIFY(!text.contains("toggle") && !text.contains("opacityUp"));
        // The log gets the same text as the notice, and gets it once.
        QCOMPARE(warnings, QStringList { text });
        QVERIFY(fixture.notices().first()->isVisible());

        // Refused again (the keyboard's layout changed): said already.
        fixture.desktop->lose("mode");
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // second notice time to appear before the count.
        QTest::qWait(50);
        QCOMPARE(fixture.notices().size(), 1);
        QCOMPARE(warnings.size(), 1);
    }
    qInstallMessageHandler(previous);
}

// The tray icon's menu, which the offscreen platform has though it has no tray to show it in.
void TestDimmingControl::trayMenuShowsTheShortcutsAndDrivesTheBar()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Ctrl\\+Alt\\+Foo"));
    Controlled fixture(
        region + "opacity=0.5\n\n[shortcuts]\nopacityUp=\nopacityDown=Ctrl+Alt+Foo\n", { "mode" });
    QVERIFY(fixture.started());
    QMenu* menu = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QMenu*>(window))
            menu = candidate;
    }
    QVERIFY(menu);
    QMap<QString, QAction*> entries;
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        // Keyed by the text before the tab, because what follows is the shortcut and its state.
        // The keys are taken once, so an action stays under its first name even if its text
        // changes later.
        entries.insert(action->text().section('\t', 0, 0), action);
    }
    // Each shortcut beside its action as it is set, and whether it works.
    QCOMPARE(texts,
        QStringList({ "Hide the dimming\tCtrl+Alt+Shift+F9",
            "Adjust mode: move and resize\tCtrl+Alt+Shift+F12 (does not work)",
            "Fixed mode: clicks pass through\tCtrl+Alt+Shift+F12 (does not work)", "Darker",
            "Lighter\tCtrl+Alt+Foo (not understood)", "Opacity 30 %", "Opacity 50 %",
            "Opacity 70 %", "Opacity 90 %", "About Noctavel", "Quit Noctavel" }));
    // The settings have no mode entry, so this also checks that fixed mode is the default.
    QVERIFY(entries["Fixed mode: clicks pass through"]->isChecked());
    QVERIFY(entries["Opacity 50 %"]->isChecked());

    entries["Opacity 70 %"]->trigger();
    QCOMPARE(fixture.bar->opacitySliderValue(), 70);
    QVERIFY(entries["Opacity 70 %"]->isChecked() && !entries["Opacity 50 %"]->isChecked());
    // One step down from 70 gives 65, which matches none of the fixed opacity entries, so the
    // check mark has to go.
    entries["Lighter"]->trigger();
    QCOMPARE(fixture.bar->opacitySliderValue(), 65);
    QVERIFY(!entries["Opacity 70 %"]->isChecked());
    entries["Adjust mode: move and resize"]->trigger();
    QVERIFY(fixture.bar->isAdjustMode());
    QVERIFY(entries["Adjust mode: move and resize"]->isChecked());
    entries["Hide the dimming"]->trigger();
    QVERIFY(!fixture.bar->isVisible());
    // The map was filled before hiding and has no entry under the new name, so the lookup gives
    // null. The renamed action is read from the menu itself in the next check.
    QCOMPARE(entries["Show the dimming"], nullptr);
    QCOMPARE(
        menu->actions().first()->text(), QStringLiteral("Show the dimming\tCtrl+Alt+Shift+F9"));

    // Quit ends the program as the close button does, hidden or not: it saves.
    const QString ini = fixture.dir.filePath("noctavel.ini");
    // The slider stands at 65 by now, but the file still has the old value: changes are written on
    // closing, not as they are made.
    QCOMPARE(iniEntriesOfFile(ini).value("opacity"), QStringLiteral("0.5"));
    entries["Quit Noctavel"]->trigger();
    // Retried with the event loop running, since the save need not be finished when trigger()
    // returns.
    QTRY_COMPARE(iniEntriesOfFile(ini).value("opacity"), QStringLiteral("0.65"));
    QCOMPARE(iniEntriesOfFile(ini).value("resizeImpossible"), QStringLiteral("true"));
}

// Creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(TestDimmingControl)
#include "tst_dimmingcontrol.moc"
