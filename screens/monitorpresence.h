#pragma once

#include <QVector>

// A display adapter as Windows lists it: whether it is part of the desktop, and whether a
// monitor on it is on.
struct AttachedDisplay
{
    bool attached = false;
    bool monitorOn = false;
};

// Whether a monitor is there to show anything: an adapter of the desktop with a monitor on. An
// adapter on the desktop without one is the placeholder Windows leaves when the last monitor
// sleeps or is unplugged. A system that lists no adapter at all says nothing either way.
bool anyMonitorOn(const QVector<AttachedDisplay>& displays);
