#pragma once

#include "keycombination.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

// Shortcuts that work whichever program has the keyboard focus, the way this desktop offers
// them: RegisterHotKey on Windows, grabs on the X server's root window under X11, the desktop's
// GlobalShortcuts portal under a Wayland session. One file per way; the build picks them.
class GlobalShortcuts : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        // Stable across runs: a portal keeps what the user chose under it.
        QString id;
        // What it does, for a desktop that shows the shortcuts it holds.
        QString description;
        KeyCombination keys;
    };

    // Null where there is no such way (the offscreen platform). Cheap: nothing is asked of the
    // desktop before bind().
    static std::unique_ptr<GlobalShortcuts> forThisDesktop();

    // Takes these, in place of any taken before. Each answers with bound() or refused(), at once
    // or, where the desktop asks the user, later.
    virtual void bind(const QVector<Request>& requests) = 0;

signals:
    // It works now; keys as the desktop names them (a portal lets the user choose others).
    void bound(const QString& id, const QString& keys);
    // It does not work, or no longer does, and why.
    void refused(const QString& id, const QString& reason);
    void activated(const QString& id);
};
