#pragma once

#include <QRect>
#include <QString>

// Where the user last set the region while one monitor layout was connected: the layout's key
// (the monitors' names, serial numbers and geometries) and the region.
struct LayoutHome
{
    QString layout;
    QRect region;
};
