/*
 * Injects pointer motion and left button events into a compositor over a Wayland connection of its
 * own. The constructor connects, binds what the registry announces and prepares one of two
 * devices, preferring the wlroots virtual pointer to KWin's fake input. The pointer actions then
 * check isReady(), send their request to that device and end in sync(), whose round trip tells
 * whether the connection still holds.
 */
#include "waylandinput.h"

#include "fake-input-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <QFile>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

const wl_registry_listener* WaylandInput::registryListener()
{
    static const wl_registry_listener listener
        = { &WaylandInput::global, &WaylandInput::globalRemove };
    return &listener;
}

WaylandInput::WaylandInput(const QString& socket, const QRect& layout)
    : layout(layout)
{
    display = wl_display_connect(QFile::encodeName(socket).constData());
    if (!display) {
        error = QStringLiteral("cannot connect to the compositor at ") + socket;
        return;
    }
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, registryListener(), this);
    // The registry's announcements arrive during this round trip, so global() has filled in seat,
    // pointerManager and fakeInput before they are tested below.
    wl_display_roundtrip(display);
    if (pointerManager && seat)
        virtualPointer
            = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager, seat);
    else if (fakeInput)
        org_kde_kwin_fake_input_authenticate(fakeInput, "noctavel tests", "the tests' pointer");
    else
        error = QStringLiteral("the compositor offers neither zwlr_virtual_pointer_manager_v1 nor "
                               "org_kde_kwin_fake_input (KWin offers it with "
                               "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)");
    if (!sync())
        error = QStringLiteral("the compositor refused the tests' pointer");
}

WaylandInput::~WaylandInput()
{
    // The objects go before the connection, which their destroy requests still need. Null checks
    // cover a constructor that returned early or found only some of the interfaces.
    if (virtualPointer)
        zwlr_virtual_pointer_v1_destroy(virtualPointer);
    if (pointerManager)
        zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
    if (fakeInput)
        org_kde_kwin_fake_input_destroy(fakeInput);
    if (seat)
        wl_seat_destroy(seat);
    if (registry)
        wl_registry_destroy(registry);
    if (display)
        wl_display_disconnect(display);
}

void WaylandInput::global(
    void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    auto* self = static_cast<WaylandInput*>(data);
    // As a QByteArray the name is compared by its text; two char pointers would be compared by
    // address.
    const QByteArray named(interface);
    // The first seat announced is kept. Fake input is bound from version 3 on, the version that
    // brought the absolute motion used by movePointer().
    if (named == wl_seat_interface.name && !self->seat)
        self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (named == zwlr_virtual_pointer_manager_v1_interface.name)
        self->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (named == org_kde_kwin_fake_input_interface.name && version >= 3)
        self->fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
}

bool WaylandInput::sync()
{
    // A protocol error is fatal to a Wayland connection, so after one the round trip keeps
    // returning a negative value and later calls fail too.
    return display && wl_display_roundtrip(display) >= 0;
}

bool WaylandInput::movePointer(const QPoint& to)
{
    if (!isReady())
        return false;
    if (virtualPointer) {
        // The virtual pointer takes an unsigned position within an extent, counted from the
        // layout's corner. With a layout from -1280,0 that is 2560 wide, the point -1180,50 is
        // sent as 100,50 of 2560. Points left of or above the layout become 0, as a negative
        // number would wrap to a huge one.
        const QPoint at = to - layout.topLeft();
        zwlr_virtual_pointer_v1_motion_absolute(virtualPointer, ++time, uint32_t(qMax(0, at.x())),
            uint32_t(qMax(0, at.y())), uint32_t(layout.width()), uint32_t(layout.height()));
        // The frame closes the group of events, so the compositor can act on it.
        zwlr_virtual_pointer_v1_frame(virtualPointer);
    } else {
        // Fake input takes the compositor's coordinates directly; layout plays no part here.
        org_kde_kwin_fake_input_pointer_motion_absolute(
            fakeInput, wl_fixed_from_int(to.x()), wl_fixed_from_int(to.y()));
    }
    return sync();
}

bool WaylandInput::movePointerBy(const QPoint& offset)
{
    if (!isReady())
        return false;
    if (virtualPointer) {
        // time is a counter raised by one per event, not a clock reading.
        zwlr_virtual_pointer_v1_motion(
            virtualPointer, ++time, wl_fixed_from_int(offset.x()), wl_fixed_from_int(offset.y()));
        zwlr_virtual_pointer_v1_frame(virtualPointer);
    } else {
        org_kde_kwin_fake_input_pointer_motion(
            fakeInput, wl_fixed_from_int(offset.x()), wl_fixed_from_int(offset.y()));
    }
    return sync();
}

bool WaylandInput::button(bool pressed)
{
    if (!isReady())
        return false;
    const uint32_t state
        = pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
    if (virtualPointer) {
        zwlr_virtual_pointer_v1_button(virtualPointer, ++time, BTN_LEFT, state);
        zwlr_virtual_pointer_v1_frame(virtualPointer);
    } else {
        org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT, state);
    }
    return sync();
}

bool WaylandInput::pressButton()
{
    return button(true);
}

bool WaylandInput::releaseButton()
{
    return button(false);
}

bool WaylandInput::click(const QPoint& at)
{
    // A failed step stops the chain: when the move fails, no button is pressed at the old
    // position.
    return movePointer(at) && pressButton() && releaseButton();
}
