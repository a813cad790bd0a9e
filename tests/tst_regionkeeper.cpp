/*
 * Runs RegionKeeper through sequences of monitor changes and region moves, then compares what it
 * shows, what it regards as home and what it would save. The steps are data: each row of the main
 * table holds a starting state and a list of Step values, which rule() plays back in order on one
 * keeper. The layouts are built from made-up screens, so no real monitor is involved. Further
 * tests cover the text key that identifies a layout, the limit on remembered layouts and the
 * decision whether any monitor is on.
 */
#include "screens/monitorpresence.h"
#include "screens/regionkeeper.h"

#include <QtTest>

namespace {

ScreenLayout layout(const QVector<ScreenLayout::Screen>& screens)
{
    return ScreenLayout::of(screens);
}

ScreenLayout::Screen screen(const char* name, const QRect& geometry)
{
    // The serial number is left out and the full and the available area are the same, so no space
    // is reserved for a taskbar in these layouts.
    return { QString::fromLatin1(name), QString(), geometry, geometry };
}

// At a desk: a 1920x1080 primary and a 1280x1024 monitor to its right; the laptop alone; the
// laptop on a projector's resolution; nothing at all.
const ScreenLayout desk = layout(
    { screen("DP-1", QRect(0, 0, 1920, 1080)), screen("HDMI-1", QRect(1920, 0, 1280, 1024)) });
const ScreenLayout laptop = layout({ screen("DP-1", QRect(0, 0, 1920, 1080)) });
const ScreenLayout projector = layout({ screen("DP-1", QRect(0, 0, 1366, 768)) });
const ScreenLayout none;
// On Windows another primary display moves the desktop's coordinates.
const ScreenLayout otherPrimary = layout(
    { screen("DP-1", QRect(-1920, 0, 1920, 1080)), screen("HDMI-1", QRect(0, 0, 1280, 1024)) });

const QRect onSecond(2300, 300, 700, 500);
// onSecond brought onto the first monitor alone: x becomes 1920 - 700 = 1220, while y = 300
// already fits.
const QRect fittedOntoFirst(1220, 300, 700, 500);
const QRect onFirst(300, 200, 700, 500);

// What happens to the region, in order.
struct Step
{
    // rule() has one case for each kind and no default, so a new kind needs a case there too.
    enum Kind
    {
        Screens,
        Place,
        KeptAt,
        Drag
    } kind;
    // Read only for Screens; the other kinds leave it default.
    ScreenLayout screens;
    // Read for Place, KeptAt and Drag. A drag uses only its top left corner.
    QRect region;
};

Step screensNow(const ScreenLayout& screens)
{
    return { Step::Screens, screens, {} };
}

Step place(const QRect& region)
{
    return { Step::Place, {}, region };
}

Step keptAt(const QRect& region)
{
    return { Step::KeptAt, {}, region };
}

Step dragTo(const QPoint& corner)
{
    // The 1x1 size is filler: the keeper supplies the size when it works out the dragged region.
    return { Step::Drag, {}, QRect(corner, QSize(1, 1)) };
}

using Steps = QVector<Step>;
using Homes = QVector<LayoutHome>;

} // namespace

// Comparing two Homes lists needs this for their elements. It stands outside the unnamed
// namespace, in the global one, so that argument-dependent lookup finds it from inside the Qt
// templates.
bool operator==(const LayoutHome& a, const LayoutHome& b)
{
    return a.layout == b.layout && a.region == b.region;
}

namespace QTest {
// Prints a list of homes when a comparison fails, for instance "[DP-1 1920x1080+0+0] 300,200
// 700x500", with entries joined by semicolons. It must be declared before the first comparison of
// Homes.
template<> char* toString(const Homes& homes)
{
    QStringList text;
    for (const LayoutHome& home : homes)
        text << QStringLiteral("[%1] %2,%3 %4x%5")
                    .arg(home.layout)
                    .arg(home.region.x())
                    .arg(home.region.y())
                    .arg(home.region.width())
                    .arg(home.region.height());
    // QTest frees the returned text with delete[], which matches the new[] in qstrdup; the copy is
    // also needed because the temporary string ends with this statement.
    return qstrdup(qPrintable(text.join(QLatin1String("; "))));
}
} // namespace QTest

// Test columns travel through QVariant, so their types must be known to the meta-type system
// before addColumn and QFETCH use them. For a plain QVector column, declaring the element type is
// enough.
Q_DECLARE_METATYPE(ScreenLayout)
Q_DECLARE_METATYPE(ScreenLayout::Screen)
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Homes)
Q_DECLARE_METATYPE(AttachedDisplay)

// The region's rule: where it is shown, where it belongs, what is saved, as the monitors come
// and go and the user moves it.
class TestRegionKeeper : public QObject
{
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
    void layoutKeys_data();
    void layoutKeys();
    void eightLayoutsAtMost();
    void windowsPlaceholderDisplay_data();
    void windowsPlaceholderDisplay();
};

void TestRegionKeeper::rule_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QString>("savedLayout");
    QTest::addColumn<Homes>("others");
    QTest::addColumn<ScreenLayout>("atStart");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QRect>("shown");
    QTest::addColumn<QRect>("home");
    // True only while there is no monitor at all; being on fewer monitors than the home needs does
    // not count.
    QTest::addColumn<bool>("away");
    // In these rows the key is empty exactly where othersSaved is empty: with a single home there
    // is nothing to tell apart.
    QTest::addColumn<QString>("layoutSaved");
    QTest::addColumn<Homes>("othersSaved");

    QTest::newRow("whole at start: shown as saved, nothing more to save")
        << onSecond << QString() << Homes() << desk << Steps() << onSecond << onSecond << false
        << QString() << Homes();
    // Shown and home differ on purpose. Saving the fitted place as home would lose the position on
    // the second monitor for good.
    QTest::newRow("on fewer monitors at start: shown fitted, home kept")
        << onSecond << QString() << Homes() << laptop << Steps() << fittedOntoFirst << onSecond
        << false << QString() << Homes();
    // A layout seen without a home of its own is nothing to save.
    QTest::newRow("monitor unplugged: fitted; back: home again")
        << onSecond << QString() << Homes() << desk
        << Steps { screensNow(laptop), screensNow(desk) } << onSecond << onSecond << false
        << QString() << Homes();
    // The unplugged state has no home of its own, so home() still gives the desk's region under
    // the laptop's key, and the desk gets an entry to return to.
    QTest::newRow("monitor unplugged, saved meanwhile: the home and where it belongs")
        << onSecond << QString() << Homes() << desk << Steps { screensNow(laptop) }
        << fittedOntoFirst << onSecond << false << laptop.key << Homes { { desk.key, onSecond } };
    QTest::newRow("resolution drops and comes back: home again")
        << QRect(900, 500, 800, 500) << QString() << Homes() << laptop
        << Steps { screensNow(projector), screensNow(laptop) } << QRect(900, 500, 800, 500)
        << QRect(900, 500, 800, 500) << false << QString() << Homes();
    QTest::newRow("no monitor: nothing moves, and back")
        << onFirst << QString() << Homes() << desk << Steps { screensNow(none) } << onFirst
        << onFirst << true << QString() << Homes();
    // The key saved is still the laptop's: losing the last monitor does not make the empty layout
    // the current one.
    QTest::newRow("no monitor after a fit: the fitted place stays, the home too")
        << onSecond << QString() << Homes() << desk
        << Steps { screensNow(laptop), screensNow(none) } << fittedOntoFirst << onSecond << true
        << laptop.key << Homes { { desk.key, onSecond } };
    // The 64x64 rectangle stands for a position reported while no monitor is on; taking it over
    // would leave the region there once a monitor returns.
    QTest::newRow("no monitor: what the window system does is not followed")
        << onFirst << QString() << Homes() << desk
        << Steps { screensNow(none), keptAt(QRect(0, 0, 64, 64)) } << onFirst << onFirst << true
        << QString() << Homes();
    QTest::newRow("no monitor at start: shown as saved until one comes")
        << onSecond << QString() << Homes() << none << Steps { screensNow(laptop) }
        << fittedOntoFirst << onSecond << false << QString() << Homes();
    // place() sets the home of the layout in use only, so returning to the desk brings back
    // onSecond and the laptop's new home moves to the others.
    QTest::newRow("placed while away: the new home of those monitors, the desk keeps its own")
        << onSecond << QString() << Homes() << desk
        << Steps { screensNow(laptop), place(QRect(100, 100, 700, 500)), screensNow(desk) }
        << onSecond << onSecond << false << desk.key
        << Homes { { laptop.key, QRect(100, 100, 700, 500) } };
    QTest::newRow("undocked again: the laptop's home comes back")
        << onSecond << QString() << Homes() << desk
        << Steps { screensNow(laptop), place(QRect(100, 100, 700, 500)), screensNow(desk),
               screensNow(laptop) }
        << QRect(100, 100, 700, 500) << QRect(100, 100, 700, 500) << false << laptop.key
        << Homes { { desk.key, onSecond } };
    // The saved region belongs to the desk, so the laptop's entry is taken from the others and the
    // two change places: the desk's region goes into the list.
    QTest::newRow("started undocked with both remembered: the laptop's home")
        << onSecond << desk.key << Homes { { laptop.key, onFirst } } << laptop << Steps() << onFirst
        << onFirst << false << laptop.key << Homes { { desk.key, onSecond } };
    QTest::newRow("started docked with both remembered: the region saved")
        << onSecond << desk.key << Homes { { laptop.key, onFirst } } << desk << Steps() << onSecond
        << onSecond << false << desk.key << Homes { { laptop.key, onFirst } };
    // The list holds a second entry for the desk. It is dropped, so a layout does not appear both
    // as the current one and among the others.
    QTest::newRow("the region saved wins over an older home of its own layout")
        << onSecond << desk.key << Homes { { desk.key, onFirst }, { laptop.key, onFirst } } << desk
        << Steps() << onSecond << onSecond << false << desk.key
        << Homes { { laptop.key, onFirst } };
    // No entry matches the projector, so the desk's region serves as home and is fitted for
    // showing: x = 1366 - 700 = 666, y = 768 - 500 = 268. The desk's entry goes in front of the
    // laptop's.
    QTest::newRow("unknown monitors at start: the region saved, fitted; the others kept")
        << onSecond << desk.key << Homes { { laptop.key, onFirst } } << projector << Steps()
        << QRect(666, 268, 700, 500) << onSecond << false << projector.key
        << Homes { { desk.key, onSecond }, { laptop.key, onFirst } };
    // The corner asked for would put the far edges at 2200 and 1400. It is held at 1920 - 700 =
    // 1220 and 1080 - 500 = 580, and the home is that held place, not the one asked for.
    QTest::newRow("a drag moves the home along, held on the screens")
        << onFirst << QString() << Homes() << laptop << Steps { dragTo(QPoint(1500, 900)) }
        << QRect(1220, 580, 700, 500) << QRect(1220, 580, 700, 500) << false << QString()
        << Homes();
    // The corner stays 7 pixels down and the height becomes 1080 - 7 = 1073. The home keeps its
    // full 1080, since the user did not choose this change.
    QTest::newRow("the window manager keeps it elsewhere: shown there, whole; home stays")
        << QRect(300, 0, 700, 1080) << QString() << Homes() << laptop
        << Steps { keptAt(QRect(300, 7, 700, 1080)) } << QRect(300, 7, 700, 1073)
        << QRect(300, 0, 700, 1080) << false << QString() << Homes();
    // Both monitors shift by -1920, so the home's x goes from 1500 to -420 and the region stays on
    // the same physical spot. The desk's entry keeps the old coordinates.
    QTest::newRow("another primary display: the home moves with every monitor")
        << QRect(1500, 300, 900, 500) << QString() << Homes() << desk
        << Steps { screensNow(otherPrimary) } << QRect(-420, 300, 900, 500)
        << QRect(-420, 300, 900, 500) << false << otherPrimary.key
        << Homes { { desk.key, QRect(1500, 300, 900, 500) } };
    // The shifted home was never placed by the user, so it is not remembered once the layout is
    // left, and nothing more is saved.
    QTest::newRow("and back to the first primary: its own home")
        << QRect(1500, 300, 900, 500) << QString() << Homes() << desk
        << Steps { screensNow(otherPrimary), screensNow(desk) } << QRect(1500, 300, 900, 500)
        << QRect(1500, 300, 900, 500) << false << QString() << Homes();
}

void TestRegionKeeper::rule()
{
    QFETCH(QRect, saved);
    QFETCH(QString, savedLayout);
    QFETCH(Homes, others);
    QFETCH(ScreenLayout, atStart);
    QFETCH(Steps, steps);

    RegionKeeper keeper(saved, savedLayout, others, atStart);
    // qAsConst keeps the loop from detaching, and so copying, the shared vector.
    for (const Step& step : qAsConst(steps)) {
        switch (step.kind) {
        case Step::Screens:
            keeper.screensChanged(step.screens);
            break;
        case Step::Place:
            keeper.place(step.region);
            break;
        case Step::KeptAt:
            keeper.keptAt(step.region);
            break;
        case Step::Drag:
            // A drag takes two calls: dragged() turns the wanted corner into a full region held on
            // the screens, and only place() makes it the home.
            keeper.place(keeper.dragged(step.region.topLeft()));
            break;
        }
    }
    QTEST(keeper.shown(), "shown");
    QTEST(keeper.home(), "home");
    QTEST(keeper.monitorsAway(), "away");
    QTEST(keeper.savedLayout(), "layoutSaved");
    QTEST(keeper.savedOthers(), "othersSaved");
}

void TestRegionKeeper::layoutKeys_data()
{
    QTest::addColumn<QVector<ScreenLayout::Screen>>("screens");
    QTest::addColumn<QString>("key");

    QTest::newRow("one monitor") << QVector<ScreenLayout::Screen> {
        screen("DP-1", QRect(0, 0, 1920, 1080))
    } << QStringLiteral("DP-1 1920x1080+0+0");
    // The screens are given in the opposite order: without sorting, the same desk could get two
    // keys and its home would not be found.
    QTest::newRow("in any order, left to right") << QVector<ScreenLayout::Screen> {
        screen("HDMI-1", QRect(1920, 0, 1280, 1024)), screen("DP-1", QRect(0, 0, 1920, 1080))
    } << QStringLiteral("DP-1 1920x1080+0+0 | HDMI-1 1280x1024+1920+0");
    QTest::newRow("left of the primary")
        << QVector<ScreenLayout::Screen> { screen("DP-1", QRect(-1280, -200, 1280, 1024)) }
        << QStringLiteral("DP-1 1280x1024+-1280+-200");
    // The two areas differ, 1080 against 1040 rows, and the key uses the full one, so a taskbar
    // that changes size does not make a new layout.
    QTest::newRow("a serial number tells two monitors of one name apart")
        << QVector<ScreenLayout::Screen> { { QStringLiteral("\\\\.\\DISPLAY1"),
               QStringLiteral("4C0D"), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040) } }
        << QStringLiteral("\\\\.\\DISPLAY1 SN 4C0D 1920x1080+0+0");
    // Each of , ; = | and the quote becomes an underscore, as does the tab inside the serial
    // number, while its outer spaces are dropped. The bar also separates monitors in a key, so it
    // must not come from a name.
    QTest::newRow("what the settings writer would quote is left out")
        << QVector<ScreenLayout::Screen> { { QStringLiteral("A,B;C=D|E\"F"),
               QStringLiteral(" 12\t34 "), QRect(0, 0, 800, 600), QRect(0, 0, 800, 600) } }
        << QStringLiteral("A_B_C_D_E_F SN 12_34 800x600+0+0");
    QTest::newRow("no monitor") << QVector<ScreenLayout::Screen>() << QString();
}

void TestRegionKeeper::layoutKeys()
{
    QFETCH(QVector<ScreenLayout::Screen>, screens);
    const ScreenLayout found = ScreenLayout::of(screens);
    QTEST(found.key, "key");
    QCOMPARE(found.hasMonitor(), !screens.isEmpty());
}

// Every layout the user set the region in is kept, up to eight; the one used longest ago goes.
void TestRegionKeeper::eightLayoutsAtMost()
{
    // Each n gives another width, 1000 + n, and so another key.
    const auto nth = [](int n) { return layout({ screen("DP-1", QRect(0, 0, 1000 + n, 1000)) }); };
    // The first layout is only seen, never placed in, so it does not count towards the limit.
    RegionKeeper keeper(QRect(0, 0, 100, 100), QString(), Homes(), nth(0));
    for (int n = 1; n <= 9; ++n) {
        keeper.screensChanged(nth(n));
        keeper.place(QRect(n, n, 100, 100));
    }
    // In use: the ninth; remembered beside it, the seven before it, the latest first.
    QCOMPARE(keeper.savedLayout(), nth(9).key);
    const Homes others = keeper.savedOthers();
    // Nine layouts were placed in. One is in use and seven are listed, so the home of nth(1) is
    // gone.
    QCOMPARE(others.size(), RegionKeeper::rememberedLayouts - 1);
    // The index runs from nth(8) down to nth(2). The extra parentheses keep the macro from
    // splitting the braces at their commas.
    for (int i = 0; i < others.size(); ++i)
        QCOMPARE(others[i], (LayoutHome { nth(8 - i).key, QRect(8 - i, 8 - i, 100, 100) }));

    // Those forgotten carry the home they come to; those kept bring back their own.
    keeper.screensChanged(nth(0));
    QCOMPARE(keeper.home(), QRect(9, 9, 100, 100));
    // The visit to nth(0) placed nothing, so it must not have pushed out nth(2), the oldest of the
    // eight still remembered.
    keeper.screensChanged(nth(2));
    QCOMPARE(keeper.home(), QRect(2, 2, 100, 100));
}

void TestRegionKeeper::windowsPlaceholderDisplay_data()
{
    QTest::addColumn<QVector<AttachedDisplay>>("displays");
    QTest::addColumn<bool>("monitor");

    const AttachedDisplay on { true, true };
    // Differs from a monitor that is on only in the second flag, so the first flag alone cannot
    // decide.
    const AttachedDisplay placeholder { true, false };
    const AttachedDisplay unused { false, false };
    QTest::newRow("a monitor on") << QVector<AttachedDisplay> { on, unused } << true;
    // The placeholder comes first, so the search must go on past it.
    QTest::newRow("one of two monitors asleep")
        << QVector<AttachedDisplay> { placeholder, on } << true;
    QTest::newRow("only the placeholder Windows leaves")
        << QVector<AttachedDisplay> { placeholder, unused } << false;
    QTest::newRow("no adapter on the desktop") << QVector<AttachedDisplay> { unused } << false;
    // An empty list counts as a monitor being on, unlike a list whose entries are all off: with
    // nothing listed there is no evidence that the monitors are gone.
    QTest::newRow("no adapter listed at all") << QVector<AttachedDisplay>() << true;
}

void TestRegionKeeper::windowsPlaceholderDisplay()
{
    QFETCH(QVector<AttachedDisplay>, displays);
    QTEST(anyMonitorOn(displays), "monitor");
}

QTEST_APPLESS_MAIN(TestRegionKeeper)
#include "tst_regionkeeper.moc"
