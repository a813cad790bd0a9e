#include "selectionwatch.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

xcb_window_t rootOf(xcb_connection_t* connection, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&screens);
    return screens.rem > 0 ? screens.data->root : XCB_NONE;
}

xcb_atom_t atom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return found;
}

} // namespace

SelectionWatch::SelectionWatch(const QByteArray& prefix, QObject* parent)
    : QObject(parent)
    , prefix(prefix)
{ }

SelectionWatch::~SelectionWatch()
{
    stop();
}

// Qt reads the same selections' changes on its connection but tells no one of them.
bool SelectionWatch::start()
{
    if (connection || QGuiApplication::platformName() != QLatin1String("xcb"))
        return isActive();
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        stop();
        return false;
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    const xcb_window_t root = rootOf(connection, screenNumber);
    if (!xfixes || !xfixes->present || root == XCB_NONE) {
        stop();
        return false;
    }
    // The extension answers no other request before its version was asked.
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, 1, 0), nullptr));
    selectionNotify = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    const xcb_atom_t selection = atom(connection, prefix + QByteArray::number(screenNumber));
    // Watched before its owner is read, so that no change falls between the two.
    xcb_xfixes_select_selection_input(connection, root, selection,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    isOwned = owner && owner->owner != XCB_NONE;
    std::free(owner);

    notifier = std::make_unique<QSocketNotifier>(
        xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &SelectionWatch::readEvents);
    // Events that arrived with the replies are queued already and wake no notifier.
    readEvents();
    return true;
}

void SelectionWatch::readEvents()
{
    bool nowOwned = isOwned;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7f) == selectionNotify) {
            const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            // A new owner, or the old one gone: released, its window destroyed, its client
            // disconnected.
            nowOwned = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                && notify->owner != XCB_NONE;
        }
        std::free(event);
    }
    // The display went away: Qt ends the program on its own connection.
    if (xcb_connection_has_error(connection)) {
        stop();
        return;
    }
    if (nowOwned != isOwned) {
        isOwned = nowOwned;
        emit ownedChanged(isOwned);
    }
}

void SelectionWatch::stop()
{
    notifier.reset();
    if (connection)
        xcb_disconnect(connection);
    connection = nullptr;
}
