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

bool applyScreenChange(XSession& x, ScreenChange change, const std::function<bool()>& tell,
    const std::function<bool()>& whileAway)
{
    const auto told = [&](bool changed) { return changed && (!tell || tell()); };
    const auto away = [&] { return !whileAway || whileAway(); };
    const QRect lower(0, 0, 1366, 768);
    switch (change) {
    case ScreenChange::None:
        return true;
    case ScreenChange::SecondUnplugged:
        return told(x.unplugMonitor(1));
    case ScreenChange::ResolutionDrops:
        return told(x.setMonitor(0, lower));
    case ScreenChange::ThirdAddedBelow:
        return told(x.setMonitor(2, QRect(0, 1080, 1920, 1080)));
    case ScreenChange::SecondBecomesPrimary:
        return told(x.setPrimaryMonitor(1));
    case ScreenChange::SecondUnpluggedAndBack:
        return told(x.unplugMonitor(1)) && away() && told(x.setMonitor(1, second));
    case ScreenChange::ResolutionDropsAndBack:
        return told(x.setMonitor(0, lower)) && away() && told(x.setMonitor(0, primary));
    case ScreenChange::PrimaryUnpluggedAndBack:
        return told(x.unplugMonitorInPlace(0)) && away() && told(x.setMonitor(0, primary))
            && told(x.setPrimaryMonitor(0));
    case ScreenChange::AllOffAndBack:
        if (!told(x.unplugMonitor(1)) || !told(x.unplugMonitor(0)))
            return false;
        QTest::qWait(3000);
        return away() && told(x.setMonitor(0, primary)) && told(x.setPrimaryMonitor(0))
            && told(x.setMonitor(1, second));
    }
    return false;
}

QPoint primaryCorner(ScreenChange change)
{
    return change == ScreenChange::SecondBecomesPrimary ? second.topLeft() : primary.topLeft();
}

void addScreenChangeRows(int barTop, ScreenChange maxChange)
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("adjust");
    QTest::addColumn<ScreenChange>("change");
    QTest::addColumn<QRect>("away");
    QTest::addColumn<QRect>("shown");

    const QRect across(1500, 300, 900, 500);
    const QRect onSecond(2300, 300, 700, 500);
    const QRect movedOntoPrimary(1220, 300, 700, 500);
    const QRect onPrimary(300, 200, 800, 500);
    const QRect nowhere;
    for (bool adjust : { true, false }) {
        const char* mode = adjust ? "adjust mode" : "fixed mode";
        const auto row = [&](ScreenChange change, const char* name, const QRect& stored,
                             const QRect& away, const QRect& shown) {
            if (change <= maxChange)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(name, mode)))
                    << stored << adjust << change << away << shown;
        };
        row(ScreenChange::None, "across both monitors at start stays", across, nowhere, across);
        row(ScreenChange::SecondUnplugged,
            "on the second monitor, unplugged, comes the least way onto the first", onSecond,
            nowhere, movedOntoPrimary);
        row(ScreenChange::ResolutionDrops, "resolution drops to 1366x768: moved on whole",
            QRect(900, 500, 800, 500), nowhere, QRect(566, 268, 800, 500));
        row(ScreenChange::ResolutionDrops,
            "resolution drops below the region's size: shrunk to the screen",
            QRect(200, 100, 1600, 900), nowhere, QRect(0, barTop, 1366, 768 - barTop));
        row(ScreenChange::ThirdAddedBelow, "a monitor added moves nothing", across, nowhere,
            across);
        row(ScreenChange::SecondBecomesPrimary, "another primary moves nothing", across, nowhere,
            across);
        row(ScreenChange::SecondUnpluggedAndBack,
            "monitor unplugged and plugged in again: back home", onSecond, movedOntoPrimary,
            onSecond);
        row(ScreenChange::ResolutionDropsAndBack, "resolution drops and comes back: back home",
            QRect(900, 500, 800, 500), QRect(566, 268, 800, 500), QRect(900, 500, 800, 500));
        row(ScreenChange::PrimaryUnpluggedAndBack,
            "primary unplugged, onto the second, and plugged in again: back home", onPrimary,
            QRect(1920, 200, 800, 500), onPrimary);
        row(ScreenChange::AllOffAndBack, "every monitor off and back: nothing moves", onPrimary,
            nowhere, onPrimary);
    }
}

bool showsRegion(const AppProcess& app, const QRect& region)
{
    return app.barGeometry() == QRect(region.topLeft(), QSize(region.width(), 22))
        && app.overlayGeometry() == region.adjusted(0, 22, 0, 0);
}

bool keepsShowing(const AppProcess& app, const QRect& region, QString* failure, int timeoutMs)
{
    const bool kept = XSession::waitFor([&] { return showsRegion(app, region); }, timeoutMs)
        && !XSession::waitFor([&] { return !showsRegion(app, region); }, 1500);
    if (!kept && failure)
        *failure
            = QStringLiteral("%1 instead of %2").arg(describeWindows(app), describeRect(region));
    return kept;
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
