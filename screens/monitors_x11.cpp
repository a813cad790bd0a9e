#include "monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>

#include <cstdlib>
#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace {

// RandR's monitors, on a connection of its own beside Qt's: when the last output goes, Qt turns
// its screen into a placeholder that keeps the old geometry, and emits nothing.
class X11Monitors : public Monitors
{
public:
    ~X11Monitors() override { stop(); }

    void start() override
    {
        if (connection || QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        const xcb_query_extension_reply_t* randr = xcb_connection_has_error(connection)
            ? nullptr
            : xcb_get_extension_data(connection, &xcb_randr_id);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; randr && screens.rem > 0 && i < screenNumber; ++i)
            xcb_screen_next(&screens);
        if (!randr || !randr->present || screens.rem <= 0) {
            stop();
            return;
        }
        root = screens.data->root;
        randrEvents = randr->first_event;
        // Monitors are RandR 1.5; an older server answers with an error, and then Qt's screens
        // are all there is to know.
        auto* version = xcb_randr_query_version_reply(
            connection, xcb_randr_query_version(connection, 1, 5), nullptr);
        const bool hasMonitors
            = version && (version->major_version > 1 || version->minor_version >= 5);
        std::free(version);
        if (!hasMonitors) {
            stop();
            return;
        }
        // Watched before they are counted, so that no change falls between the two.
        xcb_randr_select_input(connection, root,
            XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE
                | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        count();
        notifier = std::make_unique<QSocketNotifier>(
            xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
        readEvents();
        if (!connected)
            emit changed();
    }

    bool anyConnected() const override
    {
        return connection ? connected : !QGuiApplication::screens().isEmpty();
    }

private:
    void count()
    {
        auto* monitors = xcb_randr_get_monitors_reply(
            connection, xcb_randr_get_monitors(connection, root, 1), nullptr);
        connected = !monitors || monitors->nMonitors > 0;
        std::free(monitors);
    }

    void readEvents()
    {
        bool randrChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const uint8_t type = event->response_type & 0x7f;
            randrChanged = randrChanged || type == randrEvents + XCB_RANDR_SCREEN_CHANGE_NOTIFY
                || type == randrEvents + XCB_RANDR_NOTIFY;
            std::free(event);
        }
        // The display went away: Qt ends the program on its own connection.
        if (xcb_connection_has_error(connection)) {
            stop();
            return;
        }
        if (randrChanged) {
            count();
            emit changed();
        }
    }

    void stop()
    {
        notifier.reset();
        if (connection)
            xcb_disconnect(connection);
        connection = nullptr;
    }

    xcb_connection_t* connection = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    xcb_window_t root = XCB_NONE;
    uint8_t randrEvents = 0;
    bool connected = true;
};

} // namespace

std::unique_ptr<Monitors> Monitors::create()
{
    return std::make_unique<X11Monitors>();
}
