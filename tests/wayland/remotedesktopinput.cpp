/*
 * Drives the pointer through a D-Bus session of mutter's: the constructor waits for the service,
 * then creates and starts the session, and the destructor stops it. Moves and button events go
 * through call(), which blocks until the reply and turns a failure into false and a text in error.
 * An empty session path marks an object that is not ready.
 */
#include "remotedesktopinput.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QThread>

#include <linux/input-event-codes.h>

namespace {

const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

} // namespace

// The session lasts as long as the connection that made it.
RemoteDesktopInput::RemoteDesktopInput(const QString& busAddress)
    : bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("noctavel-remote-desktop")))
{
    // mutter takes its names on the bus a moment after XWayland runs.
    QElapsedTimer waited;
    waited.start();
    // Without a connection interface() is null, so the wait is skipped. After 20 seconds the call
    // below is made anyway, and its error becomes the failure text.
    while (bus.interface() && !bus.interface()->isServiceRegistered(service).value()
        && waited.elapsed() < 20000)
        QThread::msleep(20);
    const QDBusMessage made = bus.call(
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
            service, QStringLiteral("CreateSession")));
    if (made.type() != QDBusMessage::ReplyMessage || made.arguments().isEmpty()) {
        error = QStringLiteral("mutter's RemoteDesktop: ") + made.errorMessage();
        return;
    }
    session = made.arguments().first().value<QDBusObjectPath>().path();
    // Clearing the path makes isReady() false and keeps the destructor from sending Stop.
    if (!call(QStringLiteral("Start"), {}))
        session.clear();
}

RemoteDesktopInput::~RemoteDesktopInput()
{
    if (!session.isEmpty())
        call(QStringLiteral("Stop"), {});
    QDBusConnection::disconnectFromBus(QStringLiteral("noctavel-remote-desktop"));
}

bool RemoteDesktopInput::call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, session, service + QStringLiteral(".Session"), method);
    message.setArguments(arguments);
    const QDBusMessage answer = bus.call(message, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        error = QStringLiteral("mutter's RemoteDesktop %1: %2").arg(method, answer.errorMessage());
        return false;
    }
    return true;
}

bool RemoteDesktopInput::movePointer(const QPoint& to)
{
    // The push is far larger than the screens, so the pointer stops at the corner; a move to (400,
    // 300) is then one by (400, 300).
    return call(QStringLiteral("NotifyPointerMotionRelative"), { -20000.0, -20000.0 })
        && movePointerBy(to);
}

bool RemoteDesktopInput::movePointerBy(const QPoint& offset)
{
    // The types of the variants make the D-Bus signature, so whole pixels must go as doubles.
    return call(
        QStringLiteral("NotifyPointerMotionRelative"), { double(offset.x()), double(offset.y()) });
}

bool RemoteDesktopInput::button(bool pressed)
{
    return call(QStringLiteral("NotifyPointerButton"), { int(BTN_LEFT), pressed });
}
