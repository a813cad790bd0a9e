#pragma once

#include <QObject>

#include <memory>

// Whether the desktop has a tray (notification area) for the program's icon, and when one comes
// or goes: a panel started or ended, a desktop extension turned on or off. Windows' taskbar
// always has one. Linux desktops have one through XEmbed (an X selection a tray owns) or
// StatusNotifierItem (a D-Bus service of KDE's, also GNOME's AppIndicator extension's).
class TrayWatch : public QObject
{
    Q_OBJECT

public:
    explicit TrayWatch(QObject* parent = nullptr);
    ~TrayWatch() override;

    void start();
    // Whether a tray could come to this desktop at all (not on the offscreen platform, say).
    bool isActive() const;
    bool trayPresent() const;

signals:
    void changed();

private:
    struct Watchers;
    std::unique_ptr<Watchers> watchers;
};
