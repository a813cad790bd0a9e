#pragma once

#include <QRect>
#include <QString>
#include <QVector>

class QScreen;

// The monitors connected now, as the region is kept on them: each one's geometry and available
// area (without panels and docks), and a key that tells this layout from others. Monitors asleep
// or unplugged are no layout at all, even where Qt keeps a placeholder screen for them.
struct ScreenLayout
{
    // The same monitors at the same places give the same key, in any order: each one's name,
    // its serial number where the platform gives one, and its geometry, such as
    // "DP-1 1920x1080+0+0 | HDMI-1 SN 4C0D 1280x1024+1920+0".
    QString key;
    QVector<QRect> geometries;
    QVector<QRect> areas;

    bool hasMonitor() const { return !geometries.isEmpty(); }

    // Qt's screens, or no layout where no monitor is connected.
    static ScreenLayout ofScreens(const QList<QScreen*>& screens, bool monitorConnected);

    struct Screen
    {
        QString name;
        QString serialNumber;
        QRect geometry;
        QRect area;
    };
    static ScreenLayout of(QVector<Screen> screens);
};
