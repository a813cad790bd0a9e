#include "screenchanges.h"

#include "appprocess.h"
#include "xsession.h"

#include <QTest>

namespace {

const QRect primary(0, 0, 1920, 1080);
const QRect second(1920, 0, 1280, 1024);

} // namespace

bool setTwoMonitors(XSession& x)
{
    return x.setMonitor(0, primary) && x.setPrimaryMonitor(0) && x.setMonitor(1, second)
        && x.unplugMonitor(2);
}

bool applyScreenChange(XSession& x, ScreenChange change, const std::function<bool()>& tell)
{
    const auto told = [&](bool changed) { return changed && (!tell || tell()); };
    switch (change) {
    case ScreenChange::None:
        return true;
    case ScreenChange::SecondUnplugged:
        return told(x.unplugMonitor(1));
    case ScreenChange::ResolutionDrops:
        return told(x.setMonitor(0, QRect(0, 0, 1366, 768)));
    case ScreenChange::SecondUnpluggedAndBack:
        // Long enough apart for the program to have followed the first change.
        if (!told(x.unplugMonitor(1)))
            return false;
        QTest::qWait(2000);
        return told(x.setMonitor(1, second));
    case ScreenChange::ThirdAddedBelow:
        return told(x.setMonitor(2, QRect(0, 1080, 1920, 1080)));
    case ScreenChange::SecondBecomesPrimary:
        return told(x.setPrimaryMonitor(1));
    }
    return false;
}

QPoint primaryCorner(ScreenChange change)
{
    return change == ScreenChange::SecondBecomesPrimary ? second.topLeft() : primary.topLeft();
}

void addScreenChangeRows(int barTop)
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("adjust");
    QTest::addColumn<ScreenChange>("change");
    QTest::addColumn<QRect>("shown");

    const QRect across(1500, 300, 900, 500);
    const QRect onSecond(2300, 300, 700, 500);
    const QRect movedOntoPrimary(1220, 300, 700, 500);
    for (bool adjust : { true, false }) {
        const char* mode = adjust ? "adjust mode" : "fixed mode";
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, mode)));
        };
        row("across both monitors at start stays")
            << across << adjust << ScreenChange::None << across;
        row("on the second monitor, unplugged, comes the least way onto the first")
            << onSecond << adjust << ScreenChange::SecondUnplugged << movedOntoPrimary;
        row("resolution drops to 1366x768: moved on whole") << QRect(900, 500, 800,
            500) << adjust << ScreenChange::ResolutionDrops << QRect(566, 268, 800, 500);
        row("resolution drops below the region's size: shrunk to the screen")
            << QRect(200, 100, 1600, 900) << adjust << ScreenChange::ResolutionDrops
            << QRect(0, barTop, 1366, 768 - barTop);
        row("monitor unplugged and plugged in again: stays where it went")
            << onSecond << adjust << ScreenChange::SecondUnpluggedAndBack << movedOntoPrimary;
        row("a monitor added moves nothing")
            << across << adjust << ScreenChange::ThirdAddedBelow << across;
        row("another primary moves nothing")
            << across << adjust << ScreenChange::SecondBecomesPrimary << across;
    }
}

bool showsRegion(const AppProcess& app, const QRect& region)
{
    return app.barGeometry() == QRect(region.topLeft(), QSize(region.width(), 22))
        && app.overlayGeometry() == region.adjusted(0, 22, 0, 0);
}

QString describeRect(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QString describeWindows(const AppProcess& app)
{
    return QStringLiteral("bar %1, overlay %2")
        .arg(describeRect(app.barGeometry()), describeRect(app.overlayGeometry()));
}
