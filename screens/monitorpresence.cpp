/*
 * Tells whether some attached display's monitor is on; an empty list counts as on.
 */
#include "monitorpresence.h"

#include <algorithm>

bool anyMonitorOn(const QVector<AttachedDisplay>& displays)
{
    return displays.isEmpty()
        || std::any_of(displays.cbegin(), displays.cend(),
            [](const AttachedDisplay& d) { return d.attached && d.monitorOn; });
}
