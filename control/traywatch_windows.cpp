#include "traywatch.h"

#include <QSystemTrayIcon>

// The taskbar's notification area is always there (not on the offscreen platform); Qt puts the
// icon back when Explorer restarts.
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
    return trayPresent();
}

bool TrayWatch::trayPresent() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
