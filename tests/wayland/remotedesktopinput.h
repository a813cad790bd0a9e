#pragma once

#include <QDBusConnection>
#include <QPoint>
#include <QString>

// mutter's own way for injected input (org.gnome.Mutter.RemoteDesktop, as GNOME's remote
// desktop drives a session): a session of the tests' own whose pointer mutter routes as a
// hand's, to a native or an X11 window. Without a screen cast the pointer moves only relative:
// an absolute move goes from the top-left corner, where the pointer is pushed first. mutter
// handles the events on an input thread of its own, and tells nobody when it has.
class RemoteDesktopInput
{
public:
    explicit RemoteDesktopInput(const QString& busAddress);
    ~RemoteDesktopInput();
    RemoteDesktopInput(const RemoteDesktopInput&) = delete;
    RemoteDesktopInput& operator=(const RemoteDesktopInput&) = delete;

    bool isReady() const { return !session.isEmpty(); }
    QString failure() const { return error; }

    // From the top-left corner, where the pointer is pushed first: mutter may speed up a pointer
    // that moves fast, so where it went since is not known exactly.
    bool movePointer(const QPoint& to);
    bool movePointerBy(const QPoint& offset);
    bool button(bool pressed);

private:
    bool call(const QString& method, const QVariantList& arguments);

    QDBusConnection bus;
    QString session;
    QString error;
};
