#include "traywatch.h"

// The taskbar's notification area is always there; Qt puts the icon back when Explorer
// restarts.
struct TrayWatch::Watchers
{
};

TrayWatch::TrayWatch(QObject* parent)
    : QObject(parent)
{ }

TrayWatch::~TrayWatch() = default;

void TrayWatch::start() { }

bool TrayWatch::isActive() const
{
    return true;
}

bool TrayWatch::trayPresent() const
{
    return true;
}
