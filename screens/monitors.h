#pragma once

#include <QObject>

#include <memory>

// What the window system says of its monitors where Qt's screens do not tell: when the last
// monitor sleeps or is unplugged, Qt keeps a placeholder screen (on X11 with the geometry of the
// monitor that went, and without a word; on Windows the placeholder display Windows leaves). One
// implementation per window system, chosen by the build.
class Monitors : public QObject
{
    Q_OBJECT

public:
    // The window system's own, for the platform Qt runs on.
    static std::unique_ptr<Monitors> create();

    // Starts listening (on X11 a connection of its own); until then, and where the platform
    // tells nothing more than Qt does, every screen Qt has counts as a monitor.
    virtual void start() = 0;
    // Whether at least one monitor is connected and on.
    virtual bool anyConnected() const = 0;

signals:
    // The monitors may have changed, also where Qt's screens show no change.
    void changed();
};
